#include "series/scaling.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "../float_bits.h"

// Expected values given as literals or bit patterns, where they are not
// exact fractions, were worked out separately in exact rational arithmetic
// rounded at every store, not with this code.

namespace {

float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

TEST(NormaliseRange, MapsOntoZeroToOneAndKeepsTheScale) {
  RealArray x = real_array({3, 1, 2, 5, 1});
  float minimum = -1, range = -1;
  normalise_range(x, 5, minimum, range);
  EXPECT_SAME_FLOAT(minimum, 1.0f);
  EXPECT_SAME_FLOAT(range, 4.0f);
  const float expected[] = {0.5f, 0.0f, 0.25f, 1.0f, 0.0f};
  for (int i = 1; i <= 5; ++i) EXPECT_SAME_FLOAT(x(i), expected[i - 1]) << "element " << i;
}

TEST(NormaliseRange, DividesByTheRoundedRange) {
  // range = fl(7.7f - 0.2f) = 7.5.  Dividing by the unrounded difference, or
  // multiplying by a reciprocal (single or extended), changes elements 2 and 3.
  RealArray x = real_array({7.7f, 6.9f, 4.3f, 0.2f});
  float minimum = 0, range = 0;
  normalise_range(x, 4, minimum, range);
  EXPECT_SAME_FLOAT(minimum, 0.2f);
  EXPECT_SAME_FLOAT(range, 7.5f);
  EXPECT_SAME_FLOAT(x(1), 1.0f);
  EXPECT_SAME_FLOAT(x(2), from_bits(0x3f64b17e));
  EXPECT_SAME_FLOAT(x(3), from_bits(0x3f0bf259));
  EXPECT_SAME_FLOAT(x(4), 0.0f);
}

TEST(PolarityRule, FlipsOnlyWhenTheMiddleValueIsAboveOneHalf) {
  struct Case {
    int n_grid;
    int index;  // the element set to `value`; every other element is 0
    float value;
    int expected_flipped;
  };
  const float above_half = std::nextafter(0.5f, 1.0f);
  const Case cases[] = {
      {50, 25, 0.5f, 0},        {50, 25, above_half, 1},
      {100, 50, above_half, 1}, {51, 25, 1.0f, 1},  // the middle of 51 points is point 25 ...
      {51, 26, 1.0f, 0},                            // ... not point 26
      {51, 25, 0.5f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n_grid " << c.n_grid << ", yg(" << c.index
                                    << ") = " << describe_float(c.value));
    RealArray yg;
    yg(1) = 1.0f;  // keeps the range of the values non-zero
    yg(c.index) = c.value;
    const RealArray before = yg;
    RangeScale scale{-3.0f, 2.0f};
    int flipped = -1;
    apply_polarity_rule(yg, c.n_grid, scale, flipped);
    EXPECT_EQ(flipped, c.expected_flipped);
    if (c.expected_flipped == 0) {
      EXPECT_SAME_FLOAT(scale.minimum, -3.0f);
      EXPECT_SAME_FLOAT(scale.range, 2.0f);
      for (int j = 1; j <= c.n_grid; ++j) EXPECT_SAME_FLOAT(yg(j), before(j)) << j;
    } else {
      // The middle value goes from its normalised level to 1 minus it.
      EXPECT_SAME_FLOAT(yg(1), 0.0f);
      EXPECT_SAME_FLOAT(yg(2), 1.0f);
    }
  }
}

TEST(PolarityRule, FlippedSignalIsRestoredByItsNewScaleAndTheSign) {
  const float raw[] = {2, 10, 6, 4};
  RealArray yg = real_array({2, 10, 6, 4});
  RangeScale scale;
  normalise_range(yg, 4, scale.minimum, scale.range);
  int flipped = 0;
  apply_polarity_rule(yg, 4, scale, flipped);  // middle: yg(2) = 1
  EXPECT_EQ(flipped, 1);
  EXPECT_SAME_FLOAT(scale.minimum, -10.0f);
  EXPECT_SAME_FLOAT(scale.range, 8.0f);
  const float expected[] = {1.0f, 0.0f, 0.5f, 0.75f};
  for (int j = 1; j <= 4; ++j) {
    EXPECT_SAME_FLOAT(yg(j), expected[j - 1]) << j;
    EXPECT_SAME_FLOAT(-fl(ext(yg(j)) * scale.range + scale.minimum), raw[j - 1]) << j;
  }
}

}  // namespace
