#include "extremum/level_crossing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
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
    level_crossing_means(c.tg, c.yg, c.level, c.t_min, c.n_grid, t_left, t_right);
    EXPECT_SAME_FLOAT(t_left, c.expected_left);
    EXPECT_SAME_FLOAT(t_right, c.expected_right);
  }
}

}  // namespace
