// The timing error: coverage of the truth on a small seeded grid of
// synthetic series, and the properties a user relies on (same answer every
// time, independent of sample order and time units, any number of threads).
#include "core/timing_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "quer4/quer4.h"
#include "study_shapes.h"

namespace {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double normal() {  // Box-Muller
    const double a = 1.0 - uniform(), b = uniform();
    return std::sqrt(-2.0 * std::log(a)) * std::cos(6.283185307179586 * b);
  }

 private:
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

struct Series {
  std::vector<float> t, y;
  double truth = 0.0;
};

// Uneven times (uniform at random, in the order drawn), the extremum at 0.5 + offset.
Series make_series(Shape shape, double noise, int n, double offset, std::uint64_t seed) {
  Random random(seed);
  Series s;
  s.truth = 0.5 + offset;
  for (int i = 0; i < n; ++i) {
    const double t = random.uniform();
    s.t.push_back(static_cast<float>(t));
    s.y.push_back(static_cast<float>(shape_value(shape, t - s.truth) + noise * random.normal()));
  }
  return s;
}

// Even times at a random phase, as a photometer's cadence or a monthly
// record gives, the extremum within half a step of 0.5.
Series make_even_series(Shape shape, double noise, int n, std::uint64_t seed) {
  Random random(seed);
  Series s;
  const double phase = random.uniform();
  s.truth = 0.5 + (random.uniform() - 0.5) / n;
  for (int i = 0; i < n; ++i) {
    const double t = (i + phase) / n;
    s.t.push_back(static_cast<float>(t));
    s.y.push_back(static_cast<float>(shape_value(shape, t - s.truth) + noise * random.normal()));
  }
  return s;
}

quer4::Options options_for(Shape shape, float k) {
  const bool peak = shape == Shape::peak || shape == Shape::flare;
  return {.k = k,
          .extremum = peak ? quer4::Extremum::maximum : quer4::Extremum::minimum,
          .timing_error = true};
}

TEST(TimingError, CoversTheTruthOnASeededGrid) {
  struct Tally {
    int cases = 0, within_one = 0, within_two = 0;
  };
  std::array<Tally, 3> by_shape{};
  std::uint64_t seed = 1;
  for (const Shape shape : {Shape::symmetric_dip, Shape::asymmetric_dip, Shape::peak}) {
    Tally& tally = by_shape[static_cast<std::size_t>(shape)];
    for (const double noise : {0.01, 0.03, 0.1}) {
      for (const int n : {40, 150}) {
        for (const double offset : {0.0, 0.15}) {
          for (int replicate = 0; replicate < 4; ++replicate) {
            const Series s = make_series(shape, noise, n, offset, seed++);
            for (const float k : {0.2f, 0.4f}) {
              const quer4::Result r = quer4::estimate(s.t, s.y, options_for(shape, k));
              ASSERT_EQ(r.status, quer4::Status::ok);
              ASSERT_TRUE(std::isfinite(r.timing_error));
              ASSERT_GT(r.timing_error, 0.0f);
              const double miss = std::fabs(r.to - s.truth);
              ++tally.cases;
              tally.within_one += miss <= r.timing_error;
              tally.within_two += miss <= 2.0 * r.timing_error;
            }
          }
        }
      }
    }
  }
  // What study/run measures on its larger grid (68 % +- 7 % within one, at
  // least 93 % within two), with room for a grid of 96 cases a shape: near
  // one standard deviation overall, and for no shape far too small or far
  // too large.
  int cases = 0, within_one = 0;
  for (const Tally& tally : by_shape) {
    const double one = double(tally.within_one) / tally.cases;
    const double two = double(tally.within_two) / tally.cases;
    EXPECT_GE(one, 0.55);
    EXPECT_LE(one, 0.82);
    EXPECT_GE(two, 0.93);
    cases += tally.cases;
    within_one += tally.within_one;
  }
  EXPECT_GE(double(within_one) / cases, 0.62);
  EXPECT_LE(double(within_one) / cases, 0.76);
}

TEST(TimingError, CoversTheTruthInClassesOfTheirOwn) {
  // Where the grid's shapes say little: eclipses, whose flat bottom lets To
  // wander; a flare's top, where To lies mid-top and the truth at its start;
  // a season of twelve samples; a clean fast-rise peak in the middle of its
  // window, where To misses by a bias of its own that the noise hardly
  // spreads; the same peak smoothed hard, whose miss is nearly the same in
  // every series.  Each class on its own holds the truth within one timing
  // error about as often as one standard deviation should (40 cases a
  // class: 68 % +- 23 points is three standard deviations, and the study
  // asks for no class below 40 %; a class of nearly one miss holds all or
  // nothing unless its error is right to a few per cent; the clean peak's
  // 200 cases, +- 10 points, since an error a fifth too small holds half).
  struct Class {
    const char* name;
    Shape shape;
    double noise;
    int n;
    bool even;
    float k = 0.4f;
    double offset = -0.1;
    int cases = 40;
    double least = 0.40, most = 0.91;  // within one
  };
  const Class classes[] = {
      {"flat eclipse, 5 % noise", Shape::flat_eclipse, 0.05, 100, true},
      {"flat eclipse, 20 % noise", Shape::flat_eclipse, 0.2, 100, true},
      {"V eclipse, 5 % noise", Shape::v_eclipse, 0.05, 100, true},
      {"flare", Shape::flare, 0.03, 200, false},
      {"season of 12 samples", Shape::season, 0.02, 12, true},
      {"clean peak", Shape::peak, 0.03, 120, false, 0.5f, 0.0, 200, 0.58, 0.78},
      // Misses of 0.019 to 0.026 +- 2 %, known from the pulse's own shape.
      {"peak of known bias", Shape::peak, 0.01, 400, false, 0.2f, 0.2, 40, 0.45, 0.95},
  };
  std::uint64_t seed = 1000;
  for (const Class& c : classes) {
    int within_one = 0, within_two = 0;
    for (int replicate = 0; replicate < c.cases; ++replicate) {
      const Series s = c.even ? make_even_series(c.shape, c.noise, c.n, seed++)
                              : make_series(c.shape, c.noise, c.n, c.offset, seed++);
      const quer4::Result r = quer4::estimate(s.t, s.y, options_for(c.shape, c.k));
      ASSERT_EQ(r.status, quer4::Status::ok) << c.name;
      ASSERT_TRUE(std::isfinite(r.timing_error)) << c.name;
      const double miss = std::fabs(r.to - s.truth);
      within_one += miss <= r.timing_error;
      within_two += miss <= 2.0 * r.timing_error;
    }
    EXPECT_GE(double(within_one) / c.cases, c.least) << c.name;
    EXPECT_LE(double(within_one) / c.cases, c.most) << c.name;
    EXPECT_GE(double(within_two) / c.cases, 0.85) << c.name;
  }
}

TEST(TimingError, CoversTheTruthOnFlatBottomsWhereToWanders) {
  // A flat-bottomed eclipse, a sample every cadence at a random phase, the
  // truth within half a cadence of the window's middle, the window from
  // first to last contact or twice as wide: To wanders over the bottom, so
  // its misses are nearly uniform, and one timing error holds about 68 % of
  // them when it is sized to the wander's reach, not to each series' own
  // miss give or take a few per cent (200 cases a row: +- 10 points is three
  // standard deviations).
  struct Row {
    const char* name;
    double noise;  // over the depth
    bool contacts;
  };
  const Row rows[] = {
      {"5 % noise, contact to contact", 0.05, true},
      {"5 % noise, twice as wide", 0.05, false},
      {"20 % noise, contact to contact", 0.2, true},
      {"20 % noise, twice as wide", 0.2, false},
  };
  constexpr int cases = 200;
  std::uint64_t seed = 5000;
  for (const Row& row : rows) {
    const int n = row.contacts ? 51 : 101;
    const double total = row.contacts ? 1.0 : 0.5;  // first to last contact
    const double ingress = total / 6.0;
    int within_one = 0, within_two = 0;
    for (int replicate = 0; replicate < cases; ++replicate) {
      Random random(seed++);
      const double phase = random.uniform();
      const double truth = 0.5 + (random.uniform() - 0.5) / (n - 1);
      std::vector<float> t, y;
      for (int i = 0; i < n; ++i) {
        const double x = (i + phase - 0.5) / (n - 1);
        const double bottom = std::clamp((0.5 * total - std::fabs(x - truth)) / ingress, 0.0, 1.0);
        t.push_back(static_cast<float>(x));
        y.push_back(static_cast<float>(1.0 - bottom + row.noise * random.normal()));
      }
      const quer4::Result r = quer4::estimate(t, y, options_for(Shape::flat_eclipse, 0.4f));
      ASSERT_EQ(r.status, quer4::Status::ok) << row.name;
      ASSERT_TRUE(std::isfinite(r.timing_error)) << row.name;
      const double miss = std::fabs(r.to - truth);
      within_one += miss <= r.timing_error;
      within_two += miss <= 2.0 * r.timing_error;
    }
    EXPECT_GE(double(within_one) / cases, 0.58) << row.name;
    EXPECT_LE(double(within_one) / cases, 0.78) << row.name;
    EXPECT_GE(double(within_two) / cases, 0.93) << row.name;
  }
}

TEST(TimingError, GrowsWithTheNoiseAboveTheFloorOfTheBias) {
  // On a clean series the bias of To is what remains: the timing error keeps
  // a floor there, and grows once the noise's scatter passes it.
  std::array<float, 3> error{};
  const std::array<double, 3> noises{0.003, 0.03, 0.3};
  for (std::size_t i = 0; i < noises.size(); ++i) {
    const Series s = make_series(Shape::symmetric_dip, noises[i], 200, 0.0, 7);
    const quer4::Result r = quer4::estimate(s.t, s.y, options_for(Shape::symmetric_dip, 0.4f));
    ASSERT_EQ(r.status, quer4::Status::ok);
    error[i] = r.timing_error;
    EXPECT_GT(error[i], 0.0005f) << "noise " << noises[i];
  }
  EXPECT_GT(error[2], 2.0f * error[0]);
  EXPECT_GT(error[2], error[1]);
  EXPECT_LT(error[2], 0.2f);  // still well inside the window at 30 % noise
}

TEST(TimingError, SameForTheSameSamplesInAnyOrderAndScalesWithTheTimeUnit) {
  const Series s = make_series(Shape::asymmetric_dip, 0.05, 120, 0.1, 11);
  const quer4::Options options = options_for(Shape::asymmetric_dip, 0.4f);
  const quer4::Result first = quer4::estimate(s.t, s.y, options);
  const quer4::Result again = quer4::estimate(s.t, s.y, options);
  ASSERT_EQ(first.status, quer4::Status::ok);
  EXPECT_EQ(first.timing_error, again.timing_error);

  std::vector<float> t(s.t.rbegin(), s.t.rend()), y(s.y.rbegin(), s.y.rend());
  EXPECT_EQ(quer4::estimate(t, y, options).timing_error, first.timing_error);

  // Hours instead of days, from another origin: the same uncertainty in hours.
  for (float& x : t) x = x * 24.0f + 100.0f;
  const quer4::Result hours = quer4::estimate(t, y, options);
  ASSERT_EQ(hours.status, quer4::Status::ok);
  EXPECT_NEAR(hours.timing_error, 24.0f * first.timing_error, 0.02f * 24.0f * first.timing_error);
}

TEST(TimingError, ComesFromTheLibraryCallAlone) {
  const Series s = make_series(Shape::peak, 0.05, 80, 0.0, 3);
  quer4::Options options = options_for(Shape::peak, 0.3f);
  const quer4::Result with = quer4::estimate(s.t, s.y, options);
  options.timing_error = false;
  const quer4::Result without = quer4::estimate(s.t, s.y, options);
  ASSERT_EQ(with.status, quer4::Status::ok);
  EXPECT_TRUE(std::isnan(without.timing_error));
  // Asking for it changes nothing else.
  EXPECT_EQ(with.to, without.to);
  EXPECT_EQ(with.e_to, without.e_to);
  EXPECT_EQ(with.signal_values, without.signal_values);
  EXPECT_EQ(quer4::detail::estimate_timing_error(s.t, s.y, options, without), with.timing_error);
}

TEST(TimingError, ManyThreadsGetWhatOneThreadGets) {
  std::vector<Series> series;
  std::vector<float> alone;
  const quer4::Options options = options_for(Shape::symmetric_dip, 0.4f);
  for (int i = 0; i < 8; ++i) {
    series.push_back(make_series(Shape::symmetric_dip, 0.02 * (i + 1), 60 + 20 * i, 0.0, 50 + i));
    alone.push_back(quer4::estimate(series.back().t, series.back().y, options).timing_error);
  }
  std::vector<float> together(series.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < series.size(); ++i) {
    threads.emplace_back(
        [&, i] { together[i] = quer4::estimate(series[i].t, series[i].y, options).timing_error; });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(together, alone);
}

}  // namespace
