// The library's call: options, conditions as values, and many threads at
// once (its floating-point environment: float_environment_test.cpp).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "core/road.h"
#include "noisy_series.h"
#include "quer4/quer4.h"

namespace {

// The default for o leaves the library's own settings in place, so a test names only the option it
// varies, as in estimate(s, {.max_samples = 512}).
quer4::Result estimate(const Samples& s, quer4::Options o = {}) {
  return quer4::estimate(s.t, s.y, o);
}

// Compares floats by their bits, so two NaNs of one pattern agree while 0 and -0 differ, which ==
// would judge the other way round. Sample counts and timing_error are not compared: results from
// 600 samples given and from 512 can still match.
bool same_bits(const quer4::Result& a, const quer4::Result& b) {
  if (a.status != b.status || a.grid != b.grid || a.flipped != b.flipped) return false;
  if (std::bit_cast<std::uint32_t>(a.to) != std::bit_cast<std::uint32_t>(b.to)) return false;
  if (std::bit_cast<std::uint32_t>(a.e_to) != std::bit_cast<std::uint32_t>(b.e_to)) return false;
  // Runs to max_grid whatever the grid in use, so slots past the grid must hold the same bits too.
  for (std::size_t j = 0; j < quer4::max_grid; ++j) {
    if (std::bit_cast<std::uint32_t>(a.signal_values[j]) !=
        std::bit_cast<std::uint32_t>(b.signal_values[j])) {
      return false;
    }
  }
  return true;
}

TEST(Estimate, ResultOfADip) {
  // The second argument is the number of samples and the third the place of the extremum; a
  // positive last argument makes a dip, a negative one a peak.
  const Samples dip = noisy_series(1, 200, 0.4, 0.5);
  const quer4::Result r = estimate(dip);
  ASSERT_EQ(r.status, quer4::Status::ok);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.stage, quer4::Stage::none);
  EXPECT_FALSE(r.flipped);
  EXPECT_NEAR(r.to, 0.4f, 0.02f);
  EXPECT_GT(r.e_to, 0.0f);
  // The default options ask for no timing error, and the field then holds NaN, not a zero that
  // could pass for a perfect timing.
  EXPECT_TRUE(std::isnan(r.timing_error));
  EXPECT_EQ(r.samples_given, 200);
  EXPECT_EQ(r.samples_used, 200);
  EXPECT_EQ(r.grid, 100);
  EXPECT_EQ(r.ham_input_neurons, 100);
  // Two synapses for each input neuron and two more: 10 input neurons would give 22.
  EXPECT_EQ(r.extremum_synapses, 2 * r.extremum_input_neurons + 2);
  // The recognized signal runs over the samples' times, in their units.
  EXPECT_EQ(r.signal_times[0], *std::min_element(dip.t.begin(), dip.t.end()));
  // Index 50 lies halfway along the grid of 100, nearer the dip than index 0, so this fails if the
  // signal comes back upside down.
  EXPECT_LT(r.signal_values[50], r.signal_values[0]);
}

TEST(Estimate, UsesEverySampleOrTheFirstMaxSamples) {
  Samples s = noisy_series(2, 600, 0.5, 0.5);
  const quer4::Result all = estimate(s);
  const quer4::Result limited = estimate(s, {.max_samples = 512});
  // Cut only after the two calls above, which need all 600 samples.
  s.t.resize(512);
  s.y.resize(512);
  const quer4::Result first = estimate(s);
  EXPECT_EQ(all.samples_given, 600);
  EXPECT_EQ(all.samples_used, 600);
  EXPECT_EQ(limited.samples_given, 600);
  EXPECT_EQ(limited.samples_used, 512);
  EXPECT_EQ(first.samples_given, 512);
  EXPECT_TRUE(same_bits(limited, first));
  // Keeps the check above from being empty: if the 88 further samples changed nothing, a
  // max_samples that was ignored would pass as well.
  EXPECT_FALSE(same_bits(all, first));
}

// A clean dip sampled evenly over [0, 1), in time order or shuffled: every
// sample is used, and the extremum is where it is.
TEST(Estimate, LongCleanSeriesFindTheirExtremum) {
  for (const int n : {513, 700, 1000, 5000}) {
    for (const double centre : {0.42, 0.55}) {
      Samples s;
      for (int i = 0; i < n; ++i) {
        // Midpoints of n equal cells, so no time is 0 or 1: for n = 1000 they run from 0.0005 to
        // 0.9995.
        const double x = (i + 0.5) / n;
        s.t.push_back(static_cast<float>(x));
        s.y.push_back(static_cast<float>(1.0 - std::exp(-0.5 * std::pow((x - centre) / 0.1, 2))));
      }
      SCOPED_TRACE(testing::Message() << n << " samples, dip at " << centre);
      const quer4::Result in_order = estimate(s);
      ASSERT_EQ(in_order.status, quer4::Status::ok);
      EXPECT_EQ(in_order.samples_used, n);
      EXPECT_FALSE(in_order.flipped);
      EXPECT_NEAR(in_order.to, centre, 0.005);
      std::mt19937 rng(static_cast<unsigned>(n));
      // A Fisher-Yates shuffle from the end. The remainder by i + 1 lets a sample stay where it
      // is, and one j serves both swaps, so each value keeps its time. The seed n makes a failing
      // order repeatable.
      for (int i = n - 1; i > 0; --i) {
        const int j = static_cast<int>(rng() % static_cast<unsigned>(i + 1));
        std::swap(s.t[static_cast<std::size_t>(i)], s.t[static_cast<std::size_t>(j)]);
        std::swap(s.y[static_cast<std::size_t>(i)], s.y[static_cast<std::size_t>(j)]);
      }
      // The times are all distinct, so there is one time order to return to, and the result must
      // match to the bit however the samples arrive.
      EXPECT_TRUE(same_bits(estimate(s), in_order));
    }
  }
}

TEST(Estimate, ExtremumOption) {
  // A dip at 0.35 and a peak at 0.75: the polarity rule takes the dip.
  Samples both = noisy_series(3, 300, 0.35, 0.5);
  const Samples peak_part = noisy_series(3, 300, 0.75, -0.5);
  // Adds sample by sample, which needs index i to mean the same time in both series; the two calls
  // share seed and count. Each brings a baseline of 1, so one of them is taken off.
  for (std::size_t i = 0; i < both.y.size(); ++i) both.y[i] += peak_part.y[i] - 1.0f;
  const Samples peak = noisy_series(4, 150, 0.6, -0.5);
  const quer4::Result both_auto = estimate(both);
  const quer4::Result peak_auto = estimate(peak);
  ASSERT_EQ(both_auto.status, quer4::Status::ok);
  EXPECT_FALSE(both_auto.flipped);
  EXPECT_NEAR(both_auto.to, 0.35f, 0.03f);
  ASSERT_TRUE(peak_auto.flipped);
  EXPECT_NEAR(peak_auto.to, 0.6f, 0.03f);

  // The choice the rule makes, forced, gives the rule's bits.
  EXPECT_TRUE(same_bits(estimate(both, {.extremum = quer4::Extremum::minimum}), both_auto));
  EXPECT_TRUE(same_bits(estimate(peak, {.extremum = quer4::Extremum::maximum}), peak_auto));

  // The other choice, forced, finds the other extremum.
  const quer4::Result both_max = estimate(both, {.extremum = quer4::Extremum::maximum});
  ASSERT_EQ(both_max.status, quer4::Status::ok);
  EXPECT_TRUE(both_max.flipped);
  EXPECT_NEAR(both_max.to, 0.75f, 0.03f);
  const quer4::Result peak_min = estimate(peak, {.extremum = quer4::Extremum::minimum});
  EXPECT_FALSE(peak_min.flipped);
  // This series has no dip to find, so the search may fail or settle elsewhere. Only an ok result
  // within 0.1 of the peak is wrong: 0.65 would fail here, 0.75 would pass.
  EXPECT_TRUE(peak_min.status != quer4::Status::ok || std::abs(peak_min.to - 0.6f) > 0.1f);
  // The recognized signal keeps the input's sign whichever is sought.
  EXPECT_NEAR(both_max.signal_values[30], both_auto.signal_values[30], 0.2f);

  // A maximum of a series is the minimum of the negated series, up to the
  // rounding of the flip itself.
  Samples negated = both;
  for (float& v : negated.y) v = -v;
  const quer4::Result negated_min = estimate(negated, {.extremum = quer4::Extremum::minimum});
  ASSERT_EQ(negated_min.status, quer4::Status::ok);
  EXPECT_NEAR(both_max.to, negated_min.to, 1e-5f);
}

TEST(Estimate, ConditionsAreValuesWithTheirStage) {
  using quer4::Stage;
  using quer4::Status;
  const float inf = INFINITY;
  const std::vector<float> ramp_t = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<float> ramp_y = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The case beyond float has finite values, but their range of 6e38 exceeds the largest float,
  // about 3.4e38. One sample and three equal times give the same status, as neither spans any
  // time.
  const struct {
    const char* what;
    std::vector<float> t, y;
    Status status;
    Stage stage;
  } cases[] = {
      {"no samples", {}, {}, Status::no_samples, Stage::preparation},
      {"one sample", {1}, {2}, Status::no_time_span, Stage::preparation},
      {"one time", {3, 3, 3}, {1, 2, 3}, Status::no_time_span, Stage::preparation},
      {"constant", {1, 2, 3}, {5, 5, 5}, Status::constant_signal, Stage::preparation},
      {"value range beyond float",
       {1, 2, 3},
       {-3e38f, 3e38f, -3e38f},
       Status::arithmetic,
       Stage::preparation},
      {"infinite value", {1, 2, 3}, {1, inf, 0}, Status::arithmetic, Stage::preparation},
      {"NaN time", {1, NAN, 3}, {1, 0, 1}, Status::arithmetic, Stage::preparation},
      {"monotonic", ramp_t, ramp_y, Status::no_extremum, Stage::extremum},
  };
  for (const auto& c : cases) {
    const quer4::Result r = quer4::estimate(c.t, c.y);
    EXPECT_EQ(r.status, c.status) << c.what;
    // The code is the status as a number, so the two must never drift apart.
    EXPECT_EQ(r.code, static_cast<int>(c.status)) << c.what;
    EXPECT_EQ(r.stage, c.stage) << c.what;
  }
  // Spans of unequal length: the shorter one counts.
  const quer4::Result r = quer4::estimate(ramp_t, std::span(ramp_y).first(0));
  // Ten times against no values leave no complete sample, so this reports the same as empty input.
  EXPECT_EQ(r.status, Status::no_samples);
}

TEST(Estimate, TheRoadsStateCanBeInspected) {
  const Samples dip = noisy_series(6, 80, 0.5, 0.5);
  quer4::detail::RoadState state;
  const quer4::Result r = quer4::detail::run_road(dip.t, dip.y, {}, state);
  ASSERT_EQ(r.status, quer4::Status::ok);
  EXPECT_EQ(state.samples.n_samples, 80);
  // The accessor counts from 1, so the pairs run from (1, 2) to (79, 80). Equal neighbouring times
  // are allowed.
  for (int i = 2; i <= 80; ++i) EXPECT_LE(state.samples.t(i - 1), state.samples.t(i));
  EXPECT_EQ(state.extremum.n_candidates * 2, r.extremum_input_neurons);
  EXPECT_EQ(state.residual_entropy, r.residual_entropy);
}

// Many threads estimating different series at once give the results of one.
TEST(Estimate, ThreadsGiveTheResultsOfOneThread) {
  constexpr int kSeries = 64;
  std::vector<Samples> series;
  std::vector<quer4::Result> alone;
  for (int i = 0; i < kSeries; ++i) {
    // Lengths run from 30 to 471 samples and centres from 0.2 to 0.83, with dips at odd i and
    // peaks at even i, so threads work on unlike series at the same moment.
    series.push_back(noisy_series(100 + i, 30 + 7 * i, 0.2 + 0.01 * i, i % 2 ? 0.5 : -0.5));
    alone.push_back(estimate(series.back(), {.k = 0.2f + 0.01f * static_cast<float>(i % 50)}));
  }
  std::vector<quer4::Result> together(kSeries);
  std::vector<std::thread> threads;
  for (int w = 0; w < 8; ++w) {
    threads.emplace_back([&, w] {
      // Each round overwrites the same slots, so the comparison below sees the last one.
      for (int round = 0; round < 4; ++round) {
        // Thread w takes every eighth series, thread 3 for instance 3, 11, up to 59. No two
        // threads write one element and the vector never grows, so no lock is needed.
        for (int i = w; i < kSeries; i += 8) {
          together[i] = estimate(series[i], {.k = 0.2f + 0.01f * static_cast<float>(i % 50)});
        }
      }
    });
  }
  // The threads hold references to these locals and write into together, so they must all end
  // before it is read.
  for (auto& t : threads) t.join();
  for (int i = 0; i < kSeries; ++i) EXPECT_TRUE(same_bits(together[i], alone[i])) << i;
}

}  // namespace
