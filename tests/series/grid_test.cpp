#include "series/grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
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

// Resampling as its procedure is written: every bracket tested for every
// grid time, to the end.  The reference for resample_to_grid.
void reference_resample(const RealArray& t, const RealArray& y, int n_samples, int n_grid,
                        RealArray& tg, RealArray& yg) {
  const float grid_step = fl((ext(t(n_samples)) - t(1)) / ext(n_grid - 1));
  tg(1) = t(1);
  yg(1) = y(1);
  tg(n_grid) = t(n_samples);
  yg(n_grid) = y(n_samples);
  for (int i = 1; i <= n_grid - 2; ++i) {
    const int k = i + 1;
    const float tau = fl(ext(i) * grid_step + t(1));
    tg(k) = tau;
    for (int j = 1; j <= n_samples - 1; ++j) {
      if (t(j) <= tau && tau <= t(j + 1)) {
        if (t(j) == t(j + 1)) {
          yg(k) = fl(0.5L * y(j) + 0.5L * y(j + 1));
        } else {
          const float s = fl((ext(y(j + 1)) - y(j)) / (ext(t(j + 1)) - t(j)));
          yg(k) = fl((ext(tau) - t(j)) * s + y(j));
        }
      }
    }
  }
}

// Resamples with resample_to_grid and with the reference onto grids that
// hold -99 beforehand, and compares all their elements bit for bit and the
// floating-point exceptions raised.
::testing::AssertionResult resamples_as_reference(const std::vector<float>& times,
                                                  const std::vector<float>& values, int n_grid,
                                                  int* flags_seen = nullptr) {
  const RealArray t = to_array(times), y = to_array(values);
  const int n = static_cast<int>(times.size());
  RealArray tg_ref = filled_array(-99.0f), yg_ref = filled_array(-99.0f);
  std::feclearexcept(FE_ALL_EXCEPT);
  reference_resample(t, y, n, n_grid, tg_ref, yg_ref);
  const int flags_ref = std::fetestexcept(FE_ALL_EXCEPT);
  if (flags_seen) *flags_seen |= flags_ref;
  RealArray tg = filled_array(-99.0f), yg = filled_array(-99.0f);
  std::feclearexcept(FE_ALL_EXCEPT);
  resample_to_grid(t, y, n, n_grid, tg, yg);
  const int flags = std::fetestexcept(FE_ALL_EXCEPT);
  std::feclearexcept(FE_ALL_EXCEPT);

  const std::string input = " for " + std::to_string(n) + " samples from " + describe_float(t(1)) +
                            " to " + describe_float(t(n)) + ", " + std::to_string(n_grid) +
                            " grid points";
  for (int k = 1; k <= RealArray::capacity(); ++k) {
    if (float_bits(tg(k)) != float_bits(tg_ref(k)) || float_bits(yg(k)) != float_bits(yg_ref(k))) {
      return ::testing::AssertionFailure()
             << "grid point " << k << ": (" << describe_float(tg(k)) << ", "
             << describe_float(yg(k)) << "), expected (" << describe_float(tg_ref(k)) << ", "
             << describe_float(yg_ref(k)) << ")" << input;
    }
  }
  if (flags != flags_ref) {
    return ::testing::AssertionFailure()
           << "exceptions " << flags << ", expected " << flags_ref << input;
  }
  return ::testing::AssertionSuccess();
}

// Seeded series in ascending time order.  Times come from a pool: integers
// on a grid of step 1 (every grid time hits one), a few ulps around 1
// (collapsed grids), or decimals; values are small, huge (overflowing
// slopes) or infinite (invalid differences).
TEST(ResampleToGrid, SeededSeriesResampleAsEveryBracketTested) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  std::mt19937 gen(22);
  int flags_seen = 0;
  auto uniform = [&](int below) { return static_cast<int>(gen() % static_cast<unsigned>(below)); };
#ifdef QUER4_SLOW_TESTS
  constexpr int ROUNDS = 24000;
#else
  constexpr int ROUNDS = 24;
#endif
  for (int n : {1, 2, 3, 10, 50, 99, 100, 101, 300, 512}) {
    for (int round = 0; round < ROUNDS; ++round) {
      const int n_grid = round % 6 == 5 ? 2 + uniform(10) : 50 + uniform(51);
      std::vector<float> times(static_cast<std::size_t>(n));
      std::vector<float> values(static_cast<std::size_t>(n));
      for (int m = 0; m < n; ++m) {
        switch (round % 4) {
          case 0:  // exact hits and ties
            times[m] = static_cast<float>(uniform(n_grid));
            break;
          case 1:  // few distinct decimals, many ties
            times[m] = static_cast<float>(uniform(7)) * 0.37f - 1.0f;
            break;
          case 2:  // a few ulps: collapsed grid times
            times[m] = 1.0f + static_cast<float>(uniform(4)) * 0x1p-23f;
            break;
          default:  // mostly distinct
            times[m] = static_cast<float>(uniform(1 << 20)) * 1e-4f;
        }
        switch (uniform(12)) {
          case 0:
            values[m] = (uniform(2) ? 1 : -1) * std::numeric_limits<float>::max();
            break;
          case 1:
            values[m] = round % 3 == 0 ? inf : -inf;
            break;
          default:
            values[m] = static_cast<float>(uniform(2001) - 1000) / 16.0f;
        }
      }
      if (round % 4 == 0) {  // the ends on the grid's ends: step 1
        times.front() = 0;
        times.back() = static_cast<float>(n_grid - 1);
      }
      std::sort(times.begin(), times.end());
      ASSERT_TRUE(resamples_as_reference(times, values, n_grid, &flags_seen)) << "round " << round;
    }
  }
  // The series reach the overflow and the invalid operation.
  EXPECT_EQ(flags_seen & (FE_OVERFLOW | FE_INVALID), FE_OVERFLOW | FE_INVALID);
}

TEST(ResampleToGrid, TimesOutOfOrderOrNotNumbersResampleAsEveryBracketTested) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> values = {1, 5, -2, 7, 3};
  const std::vector<std::vector<float>> cases = {
      {0, 3, 1, 4, 2},        // out of order
      {0, 1, nan, 3, 4},      // a NaN inside
      {nan, 1, 2, 3, 4},      // a NaN first: every grid time is NaN
      {-inf, 1, 2, 3, inf},   // infinite ends: the grid times are NaN
      {0, 1, 2, 3, inf},      // an infinite last time: the grid times are infinite
      {-inf, -inf, 0, 1, 2},  // an infinite first time
  };
  for (const std::vector<float>& times : cases) {
    EXPECT_TRUE(resamples_as_reference(times, values, 50));
  }
}

}  // namespace
