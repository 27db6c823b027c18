#include "extremum/candidates.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "../float_bits.h"

// Expected values given as literals or bit patterns, where they are not
// exact fractions, were worked out separately in exact rational arithmetic
// rounded at every store, not with this code.

namespace {

// The stage's working state, kept here so the tests can look into it.
ExtremumWorkspace workspace;

using Pair = std::array<float, 2>;

const RealArray kQuarters = real_array({0, 0.25f, 0.5f, 0.75f, 1});
const RangeScale kTenToFourteen{10.0f, 4.0f};
const RangeScale kIdentity{0.0f, 1.0f};

struct SearchCase {
  std::string name;
  RealArray yg;
  float t_min, level_limit;
  std::vector<Pair> crossings;  // (t_left, t_right) of each candidate
};

TEST(FindExtremum, FindsTheMinimumTheCandidatesAndTheirCrossings) {
  const SearchCase cases[] = {
      {"dip",
       real_array({1, 0.5f, 0, 0.5f, 0.75f}),
       0.5f,
       0.75f,
       {{0.25f, 0.75f}, {0.5f, 0.5f}, {0.25f, 0.75f}}},
      // The first candidate meets its level again only at the last point.
      {"right list empty",
       real_array({1, 0.5f, 0, 0.25f, 0.5f}),
       0.5f,
       0.5f,
       {{0.25f, 0.0f}, {0.5f, 0.5f}, {0.375f, 0.75f}}},
      // The last of the points holding the smallest value gives t_min.
      {"two minima",
       real_array({1, 0, 0.5f, 0, 1}),
       0.75f,
       1.0f,
       {{0.5f, 0.75f}, {0.3125f, 0.875f}, {0.5f, 0.75f}}},
      // Equal end values: interior points at that level are candidates.
      {"equal ends",
       real_array({0.5f, 0.5f, 0, 0.5f, 0.5f}),
       0.5f,
       0.5f,
       {{0.1875f, 0.875f}, {0.5f, 0.5f}, {0.1875f, 0.875f}}},
      // End points are never candidates, even when they hold the minimum.
      {"monotonic", real_array({0, 0.25f, 0.5f, 0.75f, 1}), 0.0f, 0.0f, {}},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    RealArray tg = kQuarters;
    RealArray yg = c.yg;
    ExtremumResults results;
    find_extremum(tg, yg, 5, kIdentity, kIdentity, 0, 0.5f, results, workspace);
    const ExtremumWorkspace& w = workspace;
    EXPECT_SAME_FLOAT(w.t_min, c.t_min);
    EXPECT_SAME_FLOAT(w.level_limit, c.level_limit);
    const int n = static_cast<int>(c.crossings.size());
    ASSERT_EQ(w.n_candidates, n);
    for (int k = 1; k <= n; ++k) {
      EXPECT_SAME_FLOAT(w.t_left(k), c.crossings[static_cast<std::size_t>(k - 1)][0]) << k;
      EXPECT_SAME_FLOAT(w.t_right(k), c.crossings[static_cast<std::size_t>(k - 1)][1]) << k;
    }
    EXPECT_EQ(results.sizes.extremum_input_neurons, 2 * n);
    EXPECT_EQ(results.sizes.extremum_synapses, 4 * n + 2);
  }
}

TEST(FindExtremum, DipGivesTheMiddleOfTheTimeRange) {
  RealArray tg = kQuarters;
  RealArray yg = real_array({1, 0.5f, 0, 0.5f, 0.75f});
  ExtremumResults results;
  find_extremum(tg, yg, 5, kTenToFourteen, kIdentity, 0, 0.5f, results, workspace);
  EXPECT_EQ(results.sizes.extremum_input_neurons, 6);
  EXPECT_EQ(results.sizes.extremum_hidden_neurons, 2);
  EXPECT_EQ(results.sizes.extremum_output_neurons, 1);
  EXPECT_EQ(results.sizes.extremum_synapses, 14);
  EXPECT_SAME_FLOAT(results.time_of_extremum, 12.0f);
  EXPECT_SAME_FLOAT(results.extremum_error, estimate_extremum_error(0.5f, kTenToFourteen));
}

TEST(FindExtremum, SingleCandidateGivesTheMidpointOfItsCrossings) {
  // Only point 3 lies no higher than 0.5; its level is left at 0 and at 0.5
  // and reached on the right at 0.5.
  RealArray tg = kQuarters;
  RealArray yg = real_array({0.5f, 1, 0.5f, 1, 0.75f});
  ExtremumResults results;
  find_extremum(tg, yg, 5, kTenToFourteen, kIdentity, 0, 0.5f, results, workspace);
  ASSERT_EQ(workspace.n_candidates, 1);
  EXPECT_SAME_FLOAT(workspace.t_left(1), 0.25f);
  EXPECT_SAME_FLOAT(workspace.t_right(1), 0.5f);
  EXPECT_SAME_FLOAT(results.time_of_extremum, 11.5f);  // 10 + 4 * 0.375
}

TEST(FindExtremum, RestoresTheGridSignalToTheInputUnitsAndSign) {
  const RangeScale value_scale{-3.0f, 2.0f};
  struct Case {
    int flipped;
    float expected_y2;
  };
  for (const Case& c : {Case{1, 2.0f}, Case{0, -2.0f}}) {
    SCOPED_TRACE(testing::Message() << "flipped " << c.flipped);
    RealArray tg = kQuarters;
    RealArray yg = real_array({1, 0.5f, 0, 0.5f, 0.75f});
    ExtremumResults results;
    find_extremum(tg, yg, 5, kTenToFourteen, value_scale, c.flipped, 0.5f, results, workspace);
    EXPECT_SAME_FLOAT(tg(2), 11.0f);
    EXPECT_SAME_FLOAT(yg(2), c.expected_y2);
    const float sign = c.flipped == 1 ? -1.0f : 1.0f;
    const float expected_t[] = {10, 11, 12, 13, 14};
    const float expected_y[] = {-1, -2, -3, -2, -1.5f};
    for (int j = 1; j <= 5; ++j) {
      EXPECT_SAME_FLOAT(tg(j), expected_t[j - 1]) << j;
      EXPECT_SAME_FLOAT(yg(j), sign * expected_y[j - 1]) << j;
    }
    EXPECT_SAME_FLOAT(yg(6), 0.0f);  // beyond the grid nothing is touched
  }
}

TEST(FindExtremum, RestorationRoundsOnceAfterTheSum) {
  // 0.1f * 0.3f + 0.1f rounds to 0.13000001; rounding the product first
  // would give one unit less.
  const RangeScale scale{0.1f, 0.3f};
  RealArray tg = real_array({0, 0.1f, 1});
  RealArray yg = real_array({0, 0.1f, 1});
  ExtremumResults results;
  find_extremum(tg, yg, 3, scale, scale, 0, 0.5f, results, workspace);
  EXPECT_SAME_FLOAT(tg(2), 0.13000001f);
  EXPECT_SAME_FLOAT(yg(2), 0.13000001f);
}

TEST(FindExtremum, WithoutCandidatesStillSizesTheNetAndRestores) {
  RealArray tg = kQuarters;
  RealArray yg = real_array({1, 0.75f, 0.5f, 0.25f, 0});
  ExtremumResults results;
  find_extremum(tg, yg, 5, kTenToFourteen, kIdentity, 0, 0.5f, results, workspace);
  EXPECT_EQ(workspace.n_candidates, 0);
  EXPECT_EQ(results.sizes.extremum_input_neurons, 0);
  EXPECT_EQ(results.sizes.extremum_hidden_neurons, 2);
  EXPECT_EQ(results.sizes.extremum_output_neurons, 1);
  EXPECT_EQ(results.sizes.extremum_synapses, 2);
  EXPECT_SAME_FLOAT(results.extremum_error, estimate_extremum_error(0.5f, kTenToFourteen));
  EXPECT_SAME_FLOAT(tg(5), 14.0f);
  EXPECT_SAME_FLOAT(yg(1), 1.0f);
}

}  // namespace
