#include "ham/residual_entropy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../float_bits.h"

// Expected values given as literals or bit patterns, where they are not
// exact fractions, were worked out separately in exact rational arithmetic
// rounded at every store, not with this code.

namespace {

// The single-precision value nearest pi, from its decimal expansion.
const float kPi = fl(3.14159265358979323846264338327950288L);

// 0.5 * (ln(2 pi S) + 1) for a given mean square S, rounded as the read-out
// rounds its last three stores.
float entropy_of_mean_square(float s) {
  const float a = fl(2.0L * kPi * s);
  return fl((ext(fl(std::log(ext(a)))) + 1.0L) * 0.5L);
}

RealArray to_array(const std::vector<float>& v) {
  RealArray x;
  for (std::size_t i = 0; i < v.size(); ++i) x(static_cast<int>(i) + 1) = v[i];
  return x;
}

struct EntropyCase {
  std::string name;
  std::vector<float> y_in, y_rec;
  float expected;
};

TEST(ResidualEntropy, MatchesTheDifferentialEntropyOfTheResiduals) {
  ASSERT_EQ(float_bits(RESIDUAL_FLOOR), 0x1e3ce508u);  // 9.99999968e-21
  const float floor_entropy = entropy_of_mean_square(RESIDUAL_FLOOR);
  const EntropyCase cases[] = {
      {"equal signals", {0.25f, 0.5f, 0.75f}, {0.25f, 0.5f, 0.75f}, floor_entropy},
      {"no points", {}, {}, floor_entropy},
      // Squares of 1e-11 lie far below the floor.
      {"residuals below the floor", {1e-11f, 0.0f}, {0.0f, 1e-11f}, floor_entropy},
      // S = 0.5 exactly, so a = pi as held in single precision.
      {"S one half", {0, 1, 0, 1}, {0, 0, 0, 0}, fl((ext(fl(std::log(ext(kPi)))) + 1.0L) * 0.5L)},
      // Residuals -15/64, 17/32, -7/16, 3/8: the running mean passes through
      // fl(2165/12288) and ends at 2741/16384 exactly.
      {"HAM outcome for k 0.5",
       {0, 1, 0, 1},
       {15.0f / 64, 15.0f / 32, 7.0f / 16, 5.0f / 8},
       entropy_of_mean_square(2741.0f / 16384)},
      // The running mean ends one unit below the sum of the squares divided
      // by 3, and the result differs with it.
      // One residual, S = fl(0.09f^2): leaving either 2 pi S or its logarithm
      // unrounded changes the result.
      {"one point", {0.09f}, {0}, -0.989007115f},
      {"running mean", {0.5f, 0.1f, 0.2f}, {0, 0, 0}, 0.267645955f},
  };
  for (const EntropyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.y_in.size());
    float result = 0;
    measure_residual_entropy(to_array(c.y_in), to_array(c.y_rec), n, result);
    EXPECT_SAME_FLOAT(result, c.expected);
    // The sign of the residuals does not matter.
    float swapped = 0;
    measure_residual_entropy(to_array(c.y_rec), to_array(c.y_in), n, swapped);
    EXPECT_SAME_FLOAT(swapped, c.expected);
  }
}

TEST(ResidualEntropy, FloorValueIsTheEntropyOfTheFlooredVariance) {
  // Independently of the rounding chain: 0.5 * (ln(2 pi 1e-20) + 1) = -21.6069...
  const RealArray y = real_array({0.5f});
  float result = 0;
  measure_residual_entropy(y, y, 1, result);
  EXPECT_SAME_FLOAT(result, -21.6069126f);
}

}  // namespace
