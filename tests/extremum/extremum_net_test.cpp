#include "extremum/extremum_net.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "../float_bits.h"

// Expected values given as literals or bit patterns, where they are not
// exact fractions, were worked out separately in exact rational arithmetic
// rounded at every store, not with this code.

namespace {

// The stage's working state, kept here so the tests can look into it.
ExtremumNetWorkspace workspace;

float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

const RangeScale kTenToFourteen{10.0f, 4.0f};

TEST(ExtremumNetSizes, FromTheNumberOfCandidates) {
  struct Case {
    int n_candidates, inputs, synapses;
  };
  for (const Case& c : {Case{0, 0, 2}, Case{1, 2, 6}, Case{3, 6, 14}, Case{98, 196, 394}}) {
    SCOPED_TRACE(c.n_candidates);
    const ExtremumNetSizes s = size_extremum_net(c.n_candidates);
    EXPECT_EQ(s.extremum_input_neurons, c.inputs);
    EXPECT_EQ(s.extremum_hidden_neurons, 2);
    EXPECT_EQ(s.extremum_output_neurons, 1);
    EXPECT_EQ(s.extremum_synapses, c.synapses);
  }
}

TEST(CombineCandidates, TwoCandidatesRoundRightShareToEvenBelowTwoThirds) {
  const RealArray t_left = real_array({0.25f, 0.375f});
  const RealArray t_right = real_array({0.75f, 0.6875f});
  const float to = combine_candidates(2, t_left, t_right, kTenToFourteen, workspace);
  const ExtremumNetWorkspace& w = workspace;
  EXPECT_SAME_FLOAT(w.input_weight, 0.5f);
  EXPECT_SAME_FLOAT(w.mean_left, 5.0f / 16);
  EXPECT_SAME_FLOAT(w.mean_right, 23.0f / 32);
  EXPECT_SAME_FLOAT(w.cross_sum, -3.0f / 512);
  EXPECT_SAME_FLOAT(w.square_sum, 9.0f / 512);
  EXPECT_SAME_FLOAT(w.left_share, fl(1.0L / 3.0L));
  // 1 - fl(1/3) lies halfway between two floats; the even one is the float
  // just below fl(2/3).
  EXPECT_SAME_FLOAT(w.right_share, std::nextafter(fl(2.0L / 3.0L), 0.0f));
  EXPECT_LT(ext(w.right_share), 2.0L / 3.0L);
  // Exactly 626349370 / 2^30 before rounding, which rounds to the float
  // nearest 7/12; had right_share been fl(2/3) it would round one unit higher.
  EXPECT_SAME_FLOAT(w.raw_time, fl(7.0L / 12.0L));
  EXPECT_LT(ext(w.raw_time), 7.0L / 12.0L);
  EXPECT_SAME_FLOAT(to, fl(37.0L / 3.0L));
  EXPECT_LT(ext(to), 37.0L / 3.0L);
}

TEST(CombineCandidates, ThreeSymmetricCandidatesGiveTheMiddle) {
  const RealArray t_left = real_array({0.25f, 0.5f, 0.25f});
  const RealArray t_right = real_array({0.75f, 0.5f, 0.75f});
  const float to = combine_candidates(3, t_left, t_right, kTenToFourteen, workspace);
  const ExtremumNetWorkspace& w = workspace;
  EXPECT_SAME_FLOAT(w.input_weight, fl(1.0L / 3.0L));
  EXPECT_SAME_FLOAT(w.left_share, 0.5f);
  EXPECT_SAME_FLOAT(w.right_share, 0.5f);
  EXPECT_SAME_FLOAT(w.raw_time, 0.5f);
  EXPECT_SAME_FLOAT(to, 12.0f);
}

TEST(CombineCandidates, SharesOutsideZeroToOneAreUsedAsTheyAre) {
  const RealArray t_left = real_array({0.25f, 0.5f, 0.375f});
  const RealArray t_right = real_array({0.0f, 0.5f, 0.75f});
  const float to = combine_candidates(3, t_left, t_right, kTenToFourteen, workspace);
  const ExtremumNetWorkspace& w = workspace;
  EXPECT_SAME_FLOAT(w.mean_left, 0.375f);
  EXPECT_SAME_FLOAT(w.left_share, from_bits(0x3f9435e6));   // 1.15789485
  EXPECT_SAME_FLOAT(w.right_share, from_bits(0xbe21af30));  // -0.15789485
  EXPECT_SAME_FLOAT(w.raw_time, from_bits(0x3ebca1af));     // 0.368421048
  EXPECT_SAME_FLOAT(to, from_bits(0x41379436));             // 11.4736843
}

TEST(CombineCandidates, RoundsTheSpreadSumsAsStored) {
  // Any of: means formed as sums divided by 3, the rounded difference in
  // cross_sum, the unrounded one in square_sum, or its square left
  // unrounded, changes the result.
  const RealArray t_left = real_array({0.6f, 0.6f, 0.5f});
  const RealArray t_right = real_array({0.4f, 0.1f, 0.1f});
  EXPECT_SAME_FLOAT(combine_candidates(3, t_left, t_right, RangeScale{0.0f, 1.0f}, workspace),
                    from_bits(0x3f17c57e));  // 0.592857242
}

// With one candidate there is nothing to weigh (square_sum = 0): the output
// is the midpoint of its two crossing means, clamped onto [0, 1].
TEST(CombineCandidates, OneCandidateGivesTheClampedMidpoint) {
  const RangeScale scale{0.1f, 0.7f};
  struct Case {
    float t_left, t_right, expected_raw, expected_to;
  };
  const float top = fl(ext(0.7f) + 0.1f);  // fl(range + minimum)
  const Case cases[] = {
      {0.25f, 0.75f, 0.5f, fl(ext(0.7f) * 0.5L + 0.1f)},
      {-0.2f, -0.2f, -0.2f, 0.1f},
      {1.3f, 1.3f, 1.3f, top},
      {0.0f, 0.0f, 0.0f, 0.1f},
      {1.0f, 1.0f, 1.0f, top},
      {0.0f, 2.0f, 1.0f, top},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "candidate (" << c.t_left << ", " << c.t_right << ")");
    const RealArray t_left = real_array({c.t_left});
    const RealArray t_right = real_array({c.t_right});
    const float to = combine_candidates(1, t_left, t_right, scale, workspace);
    const ExtremumNetWorkspace& w = workspace;
    EXPECT_SAME_FLOAT(w.square_sum, 0.0f);
    EXPECT_SAME_FLOAT(w.left_share, 0.5f);
    EXPECT_SAME_FLOAT(w.right_share, 0.5f);
    EXPECT_SAME_FLOAT(w.raw_time, c.expected_raw);
    EXPECT_SAME_FLOAT(to, c.expected_to);
  }
}

TEST(EstimateExtremumError, InvertsTheResidualEntropy) {
  const float pi = fl(3.14159265358979323846264338327950288L);
  // residual_entropy 0.5: u = 0, v = 1, w = fl(0.5 / pi).
  const float x = fl(std::sqrt(ext(fl(0.5L / pi))));
  for (float range : {4.0f, 0.7f, 1000.0f}) {
    SCOPED_TRACE(range);
    EXPECT_SAME_FLOAT(estimate_extremum_error(0.5f, RangeScale{-5.0f, range}),
                      fl(ext(x) * 0.5L * range));
  }
  EXPECT_SAME_FLOAT(estimate_extremum_error(0.5f, kTenToFourteen), 0.797884524f);
  // At the floor of the entropy, -21.6069126 = 0.5 * (ln(2 pi 1e-20) + 1),
  // the error is 0.5 * sqrt(1e-20) * 4 = 2e-10 up to rounding.
  EXPECT_SAME_FLOAT(estimate_extremum_error(-21.6069126f, kTenToFourteen), 1.99999961e-10f);
}

}  // namespace
