#include "series/grid.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../float_bits.h"

// Expected values given as literals or bit patterns, where they are not
// exact fractions, were worked out separately in exact rational arithmetic
// rounded at every store, not with this code.

namespace {

float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

struct ResampleCase {
  std::string name;
  std::vector<float> t, y;
  int n_grid;
  std::vector<float> expected_tg, expected_yg;
};

RealArray to_array(const std::vector<float>& v) {
  RealArray x;
  for (std::size_t i = 0; i < v.size(); ++i) x(static_cast<int>(i) + 1) = v[i];
  return x;
}

void expect_grid(const ResampleCase& c) {
  SCOPED_TRACE(c.name);
  const RealArray t = to_array(c.t);
  const RealArray y = to_array(c.y);
  RealArray tg = filled_array(-99.0f);
  RealArray yg = filled_array(-99.0f);
  resample_to_grid(t, y, static_cast<int>(c.t.size()), c.n_grid, tg, yg);
  for (int k = 1; k <= c.n_grid; ++k) {
    SCOPED_TRACE("grid point " + std::to_string(k));
    EXPECT_SAME_FLOAT(tg(k), c.expected_tg[static_cast<std::size_t>(k - 1)]);
    EXPECT_SAME_FLOAT(yg(k), c.expected_yg[static_cast<std::size_t>(k - 1)]);
  }
  EXPECT_SAME_FLOAT(tg(c.n_grid + 1), -99.0f);
  EXPECT_SAME_FLOAT(yg(c.n_grid + 1), -99.0f);
}

TEST(ResampleToGrid, InterpolatesBetweenTheEnclosingSamples) {
  // Grid step 1; the grid times 2 and 3 hit sample times.
  expect_grid(
      {"exact", {0, 2, 3, 6}, {1, 5, -1, 2}, 7, {0, 1, 2, 3, 4, 5, 6}, {1, 3, 5, -1, 0, 1, 2}});
}

TEST(ResampleToGrid, RoundsStepGridTimeSlopeAndValueWhereStored) {
  // Each of these faults changes at least one element: accumulating the grid
  // time by repeated addition, using the unrounded grid step, using the
  // unrounded slope, or rounding the product before adding y(j).
  expect_grid({"rounded",
               {0.6f, 1.2f, 1.6f, 2.0f},
               {0.9f, 0.0f, 0.7f, 0.6f},
               6,
               {from_bits(0x3f19999a), from_bits(0x3f6147ae), from_bits(0x3f947ae2),
                from_bits(0x3fb851ec), from_bits(0x3fdc28f6), from_bits(0x40000000)},
               {from_bits(0x3f666666), from_bits(0x3ef5c291), from_bits(0x3d75c282),
                from_bits(0x3ed70a3f), from_bits(0x3f2b851f), from_bits(0x3f19999a)}});
}

TEST(ResampleToGrid, GridTimeOnASampleTimeTakesThatSampleExactly) {
  // Bracket 1 alone would give fl(3 * fl(0.1f / 3)), one unit above 0.1f;
  // bracket 2, starting at the grid time, decides.
  const float interpolated = std::nextafter(0.1f, 1.0f);
  ASSERT_NE(float_bits(interpolated), float_bits(0.1f));
  expect_grid({"hit", {0, 3, 6}, {0, 0.1f, 0}, 3, {0, 3, 6}, {0, 0.1f, 0}});
}

TEST(ResampleToGrid, EqualSampleTimes) {
  const float u = std::nextafter(1.0f, 2.0f);  // the float just above 1
  const std::vector<ResampleCase> cases = {
      // The grid time 1 is shared by samples 2..4: the last of them decides.
      {"hit inside the series", {0, 1, 1, 1, 2}, {0, 1, 2, 4, 8}, 3, {0, 1, 2}, {0, 4, 8}},
      // Grid step fl(2^-23 / 3): the grid times round to 1, 1, u, u.  The
      // grid time u is shared by the last two samples: their mean decides.
      {"hit at the end of the series", {1, u, u}, {0, 2, 4}, 4, {1, 1, u, u}, {0, 0, 3, 4}},
      // Grid step 0.75 never meets the pair of equal times at 1.
      {"not hit", {0, 1, 1, 3}, {0, 2, 4, 0}, 5, {0, 0.75f, 1.5f, 2.25f, 3}, {0, 1.5f, 3, 1.5f, 0}},
      // Every bracket encloses every grid time; the last pair decides.
      {"all times equal", {5, 5, 5}, {1, 2, 4}, 4, {5, 5, 5, 5}, {1, 3, 3, 4}},
  };
  for (const ResampleCase& c : cases) expect_grid(c);
}

TEST(ResampleToGrid, OneSampleLeavesTheInteriorValuesAsTheyWere) {
  std::vector<float> expected_tg(50, 7.0f);
  std::vector<float> expected_yg(50, -99.0f);
  expected_yg.front() = 3.0f;
  expected_yg.back() = 3.0f;
  expect_grid({"one sample", {7}, {3}, 50, expected_tg, expected_yg});
}

}  // namespace
