#include "ham/ham_net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "../float_bits.h"
#include "ham/residual_entropy.h"

// Expected values given as literals or bit patterns, where they are not
// exact fractions, were worked out separately in exact rational arithmetic
// rounded at every store, not with this code.

namespace {

// The stage's working state, kept here so the tests can look into it.
HamWorkspace workspace;

TEST(ReversePattern, MirrorsTimesAndValues) {
  const RealArray in_t = real_array({0.0f, 0.25f, -0.0f});
  const RealArray in_y = real_array({1.0f, 2.0f, 3.0f});
  RealArray out_t = filled_array(-9.0f);
  RealArray out_y = filled_array(-9.0f);
  reverse_pattern(in_t, in_y, 3, out_t, out_y);
  for (int j = 1; j <= 3; ++j) {
    EXPECT_SAME_FLOAT(out_t(j), in_t(4 - j)) << j;
    EXPECT_SAME_FLOAT(out_y(j), in_y(4 - j)) << j;
  }
  EXPECT_SAME_FLOAT(out_t(4), -9.0f);
  EXPECT_SAME_FLOAT(out_y(4), -9.0f);
}

TEST(HamRecognize, FourPointRunLeavesEachStageInTheWorkspace) {
  const RealArray tg_in = real_array({0.0f, fl(1.0L / 3.0L), fl(2.0L / 3.0L), 1.0f});
  const RealArray yg_in = real_array({0, 1, 0, 1});
  RealArray tg = tg_in;
  RealArray yg = yg_in;
  float entropy = 0;
  ham_recognize(0.5f, tg, yg, 4, entropy, workspace);

  // Backward pass over the reversed forward output 0, 1/2, 1/4, 5/8.
  const std::array<float, 4> recognized = {15.0f / 64, 15.0f / 32, 7.0f / 16, 5.0f / 8};
  const HamWorkspace& w = workspace;
  for (int j = 1; j <= 4; ++j) {
    SCOPED_TRACE(j);
    const float r = recognized[static_cast<std::size_t>(j - 1)];
    const float r_reversed = recognized[static_cast<std::size_t>(4 - j)];
    EXPECT_SAME_FLOAT(w.pass_t(j), tg_in(5 - j));
    EXPECT_SAME_FLOAT(w.pass_y(j), r_reversed);
    EXPECT_SAME_FLOAT(w.rev_t(j), tg_in(j));
    EXPECT_SAME_FLOAT(w.rev_y(j), r);
    EXPECT_SAME_FLOAT(yg(j), r);
    EXPECT_SAME_FLOAT(tg(j), tg_in(j));
  }
  // Measured on the input against the recognized signal.
  const RealArray rec = real_array({15.0f / 64, 15.0f / 32, 7.0f / 16, 5.0f / 8});
  float expected_entropy = 0;
  measure_residual_entropy(yg_in, rec, 4, expected_entropy);
  EXPECT_SAME_FLOAT(entropy, expected_entropy);
}

TEST(HamRecognize, BoundaryMemoryParameters) {
  const RealArray tg_in = real_array({0.0f, 0.25f, 0.5f, 0.75f, 1.0f});
  struct Case {
    float k;
    RealArray y_in;
    std::array<float, 5> expected;
  };
  const Case cases[] = {
      {1.0f, real_array({0.2f, 0.9f, 0.0f, 1.0f, 0.4f}), {0.2f, 0.9f, 0.0f, 1.0f, 0.4f}},
      {0.0f, real_array({0.2f, 0.9f, 0.0f, 1.0f, 0.4f}), {0.2f, 0.2f, 0.2f, 0.2f, 0.2f}},
      // Overshoots are clipped in both passes.
      {1.5f, real_array({0, 1, 0, 1, 0}), {0, 1, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k);
    RealArray tg = tg_in;
    RealArray yg = c.y_in;
    float entropy = 0;
    ham_recognize(c.k, tg, yg, 5, entropy, workspace);
    for (int j = 1; j <= 5; ++j)
      EXPECT_SAME_FLOAT(yg(j), c.expected[static_cast<std::size_t>(j - 1)]) << j;
  }
}

TEST(HamRecognize, WithMemoryOneTheEntropyIsAtItsFloor) {
  RealArray tg = real_array({0.0f, 0.5f, 1.0f});
  RealArray yg = real_array({0.3f, 1.0f, 0.0f});
  float entropy = 0;
  ham_recognize(1.0f, tg, yg, 3, entropy, workspace);
  EXPECT_SAME_FLOAT(entropy, -21.6069126f);  // 0.5 * (ln(2 pi 1e-20) + 1)
}

TEST(HamRecognize, KeepsTimesAndStaysWithinTheInputRangeForAnyMemory) {
  // A 60-point signal in [0, 1] with an irregular shape.
  RealArray tg_in, yg_in;
  const int n = 60;
  float lowest = 1, highest = 0;
  for (int i = 1; i <= n; ++i) {
    tg_in(i) = fl(ext(i - 1) / 59.0L);
    yg_in(i) = fl(ext((i * 37) % 23) / 22.0L);
    lowest = std::min(lowest, yg_in(i));
    highest = std::max(highest, yg_in(i));
  }
  for (float k : {-3.0f, -0.5f, 0.0f, 0.1f, 0.5f, 0.9f, 1.0f, 1.5f, 2.0f, 7.0f}) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    RealArray tg = tg_in;
    RealArray yg = yg_in;
    float entropy = 0;
    ham_recognize(k, tg, yg, n, entropy, workspace);
    for (int i = 1; i <= n; ++i) {
      EXPECT_SAME_FLOAT(tg(i), tg_in(i)) << i;
      EXPECT_TRUE(lowest <= yg(i) && yg(i) <= highest) << i << ": " << describe_float(yg(i));
    }
  }
}

}  // namespace
