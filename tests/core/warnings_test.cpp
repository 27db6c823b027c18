// The warnings of a result, the epoch, times in double precision and
// magnitudes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/road.h"
#include "core/time_resolution.h"
#include "quer4/quer4.h"

namespace {

struct Samples {
  std::vector<double> t;
  std::vector<float> y;
  std::vector<float> float_times() const { return {t.begin(), t.end()}; }
};

// A Gaussian dip (or, with sign -1, peak) of n samples over [start, start +
// span], centred at the fraction centre of the window, with a little ripple.
Samples dip(int n, double centre, double start = 0.0, double span = 1.0, double sign = 1.0) {
  Samples s;
  for (int i = 0; i < n; ++i) {
    const double x = double(i) / (n - 1);
    s.t.push_back(start + span * x);
    s.y.push_back(static_cast<float>(5.0 -
                                     sign * std::exp(-0.5 * std::pow((x - centre) / 0.08, 2)) +
                                     0.01 * std::sin(37.0 * i)));
  }
  return s;
}

constexpr quer4::Epoch none{quer4::Epoch::Kind::none, 0.0};

quer4::Result of_floats(const Samples& s, quer4::Options o = {}) {
  return quer4::estimate(s.float_times(), s.y, o);
}

std::string names(std::uint32_t warnings) {
  std::string n;
  for (const quer4::Warning w : quer4::all_warnings) {
    if (warnings & w) n += std::string(n.empty() ? "" : ";") + quer4::warning_name(w);
  }
  return n;
}

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

TEST(Warnings, NamesAndAdvice) {
  EXPECT_EQ(names(quer4::to_at_edge | quer4::time_precision | quer4::polarity_doubtful |
                  quer4::samples_beyond_max),
            "samples_beyond_max;time_precision;polarity_doubtful;to_at_edge");
  for (const quer4::Warning w : quer4::all_warnings) {
    EXPECT_GT(std::string(quer4::warning_advice(w)).size(), 20u) << quer4::warning_name(w);
  }
  EXPECT_EQ(std::string(quer4::status_name(quer4::Status::no_time_span)), "no_time_span");
}

TEST(Warnings, EachIsRaisedWhereItShouldAndNotOnACentredDip) {
  const quer4::Result centred = of_floats(dip(100, 0.5));
  ASSERT_EQ(centred.status, quer4::Status::ok);
  EXPECT_EQ(centred.warnings, 0u) << names(centred.warnings);

  // More samples than were used.
  EXPECT_EQ(of_floats(dip(100, 0.5), {.max_samples = 99}).warnings, quer4::samples_beyond_max);
  EXPECT_EQ(of_floats(dip(100, 0.5), {.max_samples = 100}).warnings, 0u);

  // Julian dates in single precision: floats 0.25 apart, samples 0.01 apart.
  const quer4::Result julian = of_floats(dip(100, 0.5, 2460000.0, 1.0), {.epoch = none});
  EXPECT_TRUE(julian.warnings & quer4::time_precision) << names(julian.warnings);
  // The threshold, 1/20 of the samples' spacing (0.0101 here): floats near
  // 3001 lie 2.4e-4 apart, near 9001 9.8e-4.
  EXPECT_FALSE(of_floats(dip(100, 0.5, 3000.0, 1.0), {.epoch = none}).warnings &
               quer4::time_precision);
  EXPECT_TRUE(of_floats(dip(100, 0.5, 9000.0, 1.0), {.epoch = none}).warnings &
              quer4::time_precision);

  // A dip near the start: the middle lies high, the polarity rule seeks a maximum.
  const quer4::Result early = of_floats(dip(100, 0.12));
  ASSERT_EQ(early.status, quer4::Status::ok);
  EXPECT_TRUE(early.flipped);
  EXPECT_TRUE(early.warnings & quer4::polarity_doubtful) << names(early.warnings);
  // Asked for a minimum, nothing is doubtful, and the dip is found.
  const quer4::Result asked = of_floats(dip(100, 0.12), {.extremum = quer4::Extremum::minimum});
  EXPECT_FALSE(asked.warnings & quer4::polarity_doubtful);
  EXPECT_NEAR(asked.to, 0.12, 0.02);
  // A centred peak is sought as a maximum, without doubt.
  const quer4::Result peak = of_floats(dip(100, 0.5, 0.0, 1.0, -1.0));
  EXPECT_TRUE(peak.flipped);
  EXPECT_EQ(peak.warnings, 0u) << names(peak.warnings);

  // A dip so near the end that the net sees only its left side.
  const quer4::Result late = of_floats(dip(100, 0.975), {.extremum = quer4::Extremum::minimum});
  ASSERT_EQ(late.status, quer4::Status::ok);
  EXPECT_TRUE(late.warnings & quer4::to_at_edge) << late.to;
  EXPECT_FALSE(of_floats(dip(100, 0.95), {.extremum = quer4::Extremum::minimum}).warnings &
               quer4::to_at_edge);
}

// The time-precision test as its definition reads: sort, positive gaps,
// their median, against the float spacing at the largest time.
bool loses_precision_by_definition(std::vector<float> t) {
  std::sort(t.begin(), t.end());
  std::vector<double> gaps;
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (double(t[i]) - double(t[i - 1]) > 0) gaps.push_back(double(t[i]) - double(t[i - 1]));
  }
  if (gaps.empty()) return false;
  std::sort(gaps.begin(), gaps.end());
  const float largest = std::max(std::fabs(t.front()), std::fabs(t.back()));
  const double spacing =
      double(std::nextafter(largest, std::numeric_limits<float>::infinity())) - double(largest);
  return spacing > quer4::detail::time_precision_fraction * gaps[(gaps.size() - 1) / 2];
}

TEST(Warnings, TimePrecisionTestMatchesItsDefinition) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int raised = 0;
  quer4::detail::RoadState state;
  for (int i = 0; i < 3000; ++i) {
    const int n = 2 + static_cast<int>(rng() % (i % 10 == 0 ? 2000 : 511));  // some beyond 512
    const double start = (rng() % 2 ? -1.0 : 1.0) * std::pow(10.0, -3.0 + 10.0 * u(rng));
    const double span = std::pow(10.0, -4.0 + 6.0 * u(rng));
    std::vector<float> t;
    for (int j = 0; j < n; ++j) {
      const double x = rng() % 5 == 0 && j > 0 ? t.back() : start + span * u(rng);  // repeats
      t.push_back(static_cast<float>(x));
    }
    if (rng() % 10 == 0) t[0] = -0.0f;
    const quer4::detail::TimeResolution resolution = quer4::detail::time_resolution(t);
    const bool lost = resolution == quer4::detail::TimeResolution::lost;
    ASSERT_EQ(lost, loses_precision_by_definition(t)) << i;
    // Read off the road's own ordering, as the estimate reads it: the same.
    const std::vector<float> y(t.size(), 1.0f);
    quer4::detail::order_road(t, y, {}, state);
    ASSERT_EQ(quer4::detail::sorted_time_resolution(state.t), resolution) << i;
    raised += lost;
  }
  EXPECT_GT(raised, 300);
  EXPECT_LT(raised, 2700);
}

TEST(Warnings, NeverChangeANumber) {
  for (const double centre : {0.12, 0.5, 0.975}) {
    const Samples s = dip(100, centre, 2460000.0, 1.0);
    const quer4::Result plain = of_floats(s, {.epoch = none});
    const quer4::Result limited = of_floats(s, {.max_samples = 100, .epoch = none});
    EXPECT_NE(plain.warnings, 0u);
    EXPECT_TRUE(same_bits(plain.to, limited.to));
    EXPECT_TRUE(same_bits(plain.e_to, limited.e_to));
    EXPECT_EQ(plain.to_time, double(plain.to));
  }
}

// ---- Epochs and times in double precision -----------------------------------

TEST(Epochs, OrdinaryTimesKeepTheirBitsAndTheirOwnFloats) {
  const Samples s = dip(200, 0.45, 12.5, 3.0);
  const quer4::Result automatic = quer4::estimate(s.t, s.y, {});
  const quer4::Result as_floats = of_floats(s, {.epoch = none});
  ASSERT_EQ(automatic.status, quer4::Status::ok);
  EXPECT_EQ(automatic.epoch, 0.0);
  EXPECT_TRUE(same_bits(automatic.to, as_floats.to));
  EXPECT_TRUE(same_bits(automatic.e_to, as_floats.e_to));
  EXPECT_EQ(automatic.to_time, double(automatic.to));
}

TEST(Epochs, JulianDatesTakeTheFirstTimeOffInDoublePrecision) {
  // The same dip at day 0 and at Julian and modified Julian dates.
  const Samples day0 = dip(150, 0.45, 0.0, 0.8);
  const quer4::Result r0 = quer4::estimate(day0.t, day0.y, {});
  ASSERT_EQ(r0.status, quer4::Status::ok);
  for (const double start : {2460123.0, 60123.0}) {
    Samples s = day0;
    for (double& t : s.t) t += start;
    const quer4::Result r = quer4::estimate(s.t, s.y, {});
    ASSERT_EQ(r.status, quer4::Status::ok) << start;
    EXPECT_EQ(r.epoch, start) << "the first time";
    EXPECT_EQ(r.warnings & quer4::time_precision, 0u);
    // The times less the epoch round as day 0's: the same estimate.
    EXPECT_TRUE(same_bits(r.to, r0.to)) << start;
    EXPECT_EQ(r.to_time, double(r0.to) + start);
    // Without the epoch the float times lose the dip's resolution and say so.
    const quer4::Result lost = quer4::estimate(s.t, s.y, {}, {.epoch = none});
    EXPECT_TRUE(lost.warnings & quer4::time_precision) << start;
    // A given epoch is taken off as given.
    const quer4::Result given =
        quer4::estimate(s.t, s.y, {}, {.epoch = {quer4::Epoch::Kind::given, start - 0.5}});
    EXPECT_EQ(given.epoch, start - 0.5);
    EXPECT_NEAR(given.to_time, r.to_time, 1e-3);
  }
}

TEST(Epochs, DistinctTimesThatRoundToOneStillSpanTime) {
  // 1e-5 days apart at a Julian date: one float for all of them.
  Samples s = dip(120, 0.5, 2460000.0, 120e-5);
  const quer4::Result kept = quer4::estimate(s.t, s.y, {}, {.epoch = none});
  EXPECT_EQ(kept.status, quer4::Status::no_time_span);
  EXPECT_TRUE(kept.warnings & quer4::time_precision);
  const quer4::Result r = quer4::estimate(s.t, s.y, {});
  ASSERT_EQ(r.status, quer4::Status::ok);
  EXPECT_NEAR(r.to_time, 2460000.0 + 60e-5, 3e-5);
}

TEST(Epochs, FloatTimesThatLoseTheirResolutionTakeAnEpochToo) {
  const Samples s = dip(100, 0.5, 9000.0, 1.0);
  const quer4::Result r = of_floats(s);
  EXPECT_EQ(r.epoch, 9000.0);
  EXPECT_EQ(r.warnings & quer4::time_precision, 0u);
  EXPECT_NEAR(r.to_time, 9000.5, 0.01);
}

// ---- Magnitudes ---------------------------------------------------------------

TEST(Magnitudes, TheExtremumIsOfTheLight) {
  // A brightening in magnitudes is a dip of the numbers: its light peaks.
  Samples s = dip(150, 0.45);
  const quer4::Result numbers = of_floats(s);
  const quer4::Result light = of_floats(s, {.magnitudes = true});
  ASSERT_EQ(light.status, quer4::Status::ok);
  EXPECT_FALSE(numbers.flipped);
  EXPECT_TRUE(light.flipped) << "the brightest point is a maximum of the light";
  EXPECT_TRUE(light.magnitudes);
  EXPECT_NEAR(light.to, 0.45, 0.01);
  // The faintest point asked for is the largest number; the signal stays in magnitudes.
  const quer4::Result faintest =
      of_floats(s, {.extremum = quer4::Extremum::minimum, .magnitudes = true});
  const quer4::Result largest = of_floats(s, {.extremum = quer4::Extremum::maximum});
  EXPECT_TRUE(same_bits(faintest.to, largest.to));
  EXPECT_FALSE(faintest.flipped);
  for (int j = 0; j < light.grid; ++j) {
    EXPECT_TRUE(same_bits(light.signal_values[static_cast<std::size_t>(j)],
                          numbers.signal_values[static_cast<std::size_t>(j)]))
        << j;
  }
}

}  // namespace
