#include "extremum/level_crossing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "../float_bits.h"

// Expected values given as literals or bit patterns, where they are not
// exact fractions, were worked out separately in exact rational arithmetic
// rounded at every store, not with this code.

namespace {

float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

struct CrossingCase {
  std::string name;
  RealArray tg, yg;
  int n_grid;
  float level, t_min;
  float expected_left, expected_right;
};

TEST(LevelCrossingMeans, SplitsTheCrossingsAtTheMinimum) {
  const RealArray quarters = real_array({0, 0.25f, 0.5f, 0.75f, 1});
  const RealArray tenths = real_array({0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
  const CrossingCase cases[] = {
      // Starting on the level counts (at 0.25 and 0.75); ending on it does not.
      {"dip", quarters, real_array({1, 0.5f, 0, 0.5f, 0.75f}), 5, 0.5f, 0.5f, 0.25f, 0.75f},
      {"crossing at t_min", quarters, real_array({1, 0.5f, 0, 0.5f, 0.75f}), 5, 0.0f, 0.5f, 0.5f,
       0.5f},
      // Left: flat midpoint 0.375 and departure 0.5.  Right: fraction
      // fl(0.25 / 0.75) gives the crossing nearest 5/6.
      {"flat run", quarters, real_array({1, 0.5f, 0.5f, 0.25f, 1}), 5, 0.5f, 0.75f, 7.0f / 16,
       fl(5.0L / 6.0L)},
      // The level is met again only by the last point: the right list is empty.
      {"last point on the level", quarters, real_array({1, 0.5f, 0, 0.25f, 0.5f}), 5, 0.5f, 0.5f,
       0.25f, 0.0f},
      // A flat interval at the end counts, and the descent through the level
      // at 0.125 (fraction 0.5).
      {"flat end", quarters, real_array({1, 0, 0.25f, 0.5f, 0.5f}), 5, 0.5f, 0.25f, 0.125f, 0.875f},
      // Rising through 0.2 with fraction fl(0.15 / 0.45), near 1/3; 1 - fraction
      // is not rounded before it is used.
      {"interpolated", quarters, real_array({0.2f, 0.05f, 0.5f, 0.5f, 0.55f}), 5, 0.2f, 0.5f,
       from_bits(0x3e2aaaab), 0.0f},  // 0.166666672
      {"level not reached", quarters, real_array({1, 0.5f, 0, 0.5f, 0.75f}), 5, 2.0f, 0.5f, 0.0f,
       0.0f},
      // Crossings fl(0.15), fl(0.25), fl(0.35), 0.4f: their running mean ends
      // one unit below their sum divided by 4.
      {"running mean", tenths, real_array({1, 0.5f, 0.5f, 0.5f, 0.5f, 0}), 6, 0.5f, 1.0f,
       0.287499994f, 0.0f},
  };
  for (const CrossingCase& c : cases) {
    SCOPED_TRACE(c.name);
    float t_left = -1, t_right = -1;
    CrossingLists lists;
    level_crossing_means(c.tg, c.yg, c.level, c.t_min, c.n_grid, t_left, t_right, lists);
    EXPECT_SAME_FLOAT(t_left, c.expected_left);
    EXPECT_SAME_FLOAT(t_right, c.expected_right);
  }
}

// The scan as first written: every interval tested in full.
void literal_level_crossing_means(const RealArray& tg, const RealArray& yg, float level,
                                  float t_min, int n_grid, float& t_left, float& t_right) {
  CrossingLists lists;
  int n_left = 0, n_right = 0;
  auto classify = [&](float crossing_time) {
    if (t_min >= crossing_time) lists.left(++n_left) = crossing_time;
    if (crossing_time >= t_min) lists.right(++n_right) = crossing_time;
  };
  for (int m = 1; m <= n_grid - 1; ++m) {
    const float a = yg(m);
    const float b = yg(m + 1);
    if (a == level && b == level) classify(fl(0.5L * tg(m) + 0.5L * tg(m + 1)));
    if ((a >= level && level > b) || (a <= level && level < b)) {
      const float fraction = fl((ext(level) - a) / (ext(b) - a));
      classify(fl((1.0L - fraction) * tg(m) + ext(fraction) * tg(m + 1)));
    }
  }
  auto mean_of = [](const RealList<MAX_CROSSINGS>& list, int count) {
    float mean = 0.0f;
    for (int q = 1; q <= count; ++q) mean = fl(ext(mean) - (ext(mean) - list(q)) / ext(q));
    return mean;
  };
  t_left = mean_of(lists.left, n_left);
  t_right = mean_of(lists.right, n_right);
}

// Seeded signals with plateaus, repeated values and levels taken from the
// signal itself, as the candidates are: the same bits and flags as the scan
// that tests every interval in full.
TEST(LevelCrossingMeans, SameBitsAndFlagsAsTheFullScan) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 3000; ++trial) {
    // Up to 300 points: scans of more than one block of 64 intervals.
    const int n = 3 + static_cast<int>(rng() % 298);
    RealArray tg, yg;
    const int steps = 1 + static_cast<int>(rng() % 12);  // few distinct values: ties and plateaus
    for (int j = 1; j <= n; ++j) {
      tg(j) = static_cast<float>(j - 1) / static_cast<float>(n - 1);
      const double x = tg(j) - 0.5;
      yg(j) =
          static_cast<float>(std::round(steps * (4 * x * x + 0.3 * (rng() % 100) / 100.0)) / steps);
    }
    // Now and then a NaN, whose comparisons raise the invalid-operation flag,
    // or a subnormal value among the points.
    if (trial % 7 == 3) yg(1 + static_cast<int>(rng() % static_cast<unsigned>(n))) = NAN;
    if (trial % 11 == 5) yg(1 + static_cast<int>(rng() % static_cast<unsigned>(n))) = 1e-40f;
    const int pick = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
    const float level = yg(pick);
    const float t_min = tg(1 + static_cast<int>(rng() % static_cast<unsigned>(n)));
    float want_left, want_right, got_left, got_right;
    std::feclearexcept(FE_ALL_EXCEPT);
    literal_level_crossing_means(tg, yg, level, t_min, n, want_left, want_right);
    const int want_flags = std::fetestexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    CrossingLists lists;
    level_crossing_means(tg, yg, level, t_min, n, got_left, got_right, lists);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), want_flags) << trial;
    EXPECT_SAME_FLOAT(got_left, want_left);
    EXPECT_SAME_FLOAT(got_right, want_right);
    if (HasFailure()) break;
  }
}

}  // namespace
