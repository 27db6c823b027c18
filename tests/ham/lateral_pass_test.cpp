#include "ham/lateral_pass.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "../float_bits.h"

// Expected values given as literals or bit patterns, where they are not
// exact fractions, were worked out separately in exact rational arithmetic
// rounded at every store, not with this code.

namespace {

float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

struct PassCase {
  std::string name;
  float k;
  std::array<float, 4> in_y;
  std::array<float, 4> expected_y;
};

TEST(LateralPass, FourPointPatterns) {
  const float third = fl(1.0L / 3.0L);
  const PassCase cases[] = {
      {"k 0.5", 0.5f, {0, 1, 0, 1}, {0, 0.5f, 0.25f, 0.625f}},
      // The second pass of the HAM net on the reversed first output.
      {"k 0.5, second pass",
       0.5f,
       {0.625f, 0.25f, 0.5f, 0},
       {0.625f, 0.4375f, 0.46875f, 0.234375f}},
      // w_lat = -1; unclipped 1, 1, -0.5.
      {"k 2", 2.0f, {0, 0.5f, 1, 0.25f}, {0, 1, 1, 0}},
      // w_lat = 1.5; unclipped -0.5 or 0.
      {"k -0.5", -0.5f, {0, 1, 0, 1}, {0, 0, 0, 0}},
      // Unclipped 1.5, -0.5, 1.5.
      {"k 1.5", 1.5f, {0, 1, 0, 1}, {0, 1, 0, 1}},
      {"k 1", 1.0f, {0.3f, 0.9f, 0.1f, 0.6f}, {0.3f, 0.9f, 0.1f, 0.6f}},
      {"k 0", 0.0f, {0.3f, 0.9f, 0.1f, 0.6f}, {0.3f, 0.3f, 0.3f, 0.3f}},
      // w_lat = fl(1 - fl(1/3)) rounds to even, below 2/3.  Any of: the
      // unrounded w_lat, rounding each product, or rounding the first
      // product alone changes the last three outputs.
      {"k 1/3, rounded",
       third,
       {0.9f, 0.3f, 0.0f, 0.3f},
       {0.9f, from_bits(0x3f333332), from_bits(0x3eeeeeec), from_bits(0x3ed27d25)}},
  };
  const RealArray in_t = real_array({0.1f, -0.0f, 0.7f, 3.0e-30f});
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    RealArray in_y;
    for (int i = 1; i <= 4; ++i) in_y(i) = c.in_y[static_cast<std::size_t>(i - 1)];
    RealArray out_t = filled_array(-9.0f);
    RealArray out_y = filled_array(-9.0f);
    lateral_pass(c.k, in_t, in_y, 4, out_t, out_y);
    for (int i = 1; i <= 4; ++i) {
      EXPECT_SAME_FLOAT(out_y(i), c.expected_y[static_cast<std::size_t>(i - 1)]) << "neuron " << i;
      EXPECT_SAME_FLOAT(out_t(i), in_t(i)) << "neuron " << i;
    }
    EXPECT_SAME_FLOAT(out_y(5), -9.0f);
    EXPECT_SAME_FLOAT(out_t(5), -9.0f);
  }
}

TEST(LateralPass, SingleNeuronWritesOnlyTheFirstElement) {
  const RealArray in_t = real_array({0.25f, 0.5f});
  const RealArray in_y = real_array({0.75f, 1.0f});
  RealArray out_t = filled_array(-9.0f);
  RealArray out_y = filled_array(-9.0f);
  lateral_pass(0.5f, in_t, in_y, 1, out_t, out_y);
  EXPECT_SAME_FLOAT(out_t(1), 0.25f);
  EXPECT_SAME_FLOAT(out_y(1), 0.75f);
  EXPECT_SAME_FLOAT(out_t(2), -9.0f);
  EXPECT_SAME_FLOAT(out_y(2), -9.0f);
}

}  // namespace
