// Bit-exact comparison of single-precision values for the stage tests.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <iomanip>
#include <sstream>

#include "extended.h"

inline std::uint32_t float_bits(float x) { return std::bit_cast<std::uint32_t>(x); }

inline std::string describe_float(float x) {
  std::ostringstream out;
  out << std::setprecision(9) << x << " (0x" << std::hex << std::setw(8) << std::setfill('0')
      << float_bits(x) << ")";
  return out.str();
}

// Passes only when both values have the same bit pattern (so +0 and -0 differ).
inline ::testing::AssertionResult same_float(const char* actual_expr, const char* expected_expr,
                                             float actual, float expected) {
  if (float_bits(actual) == float_bits(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << actual_expr << " is " << describe_float(actual) << ", expected " << expected_expr
         << " = " << describe_float(expected);
}

#define EXPECT_SAME_FLOAT(actual, expected) EXPECT_PRED_FORMAT2(same_float, actual, expected)

// A RealArray holding the given values from element 1 on; the rest is zero.
inline RealArray real_array(std::initializer_list<float> values) {
  RealArray x;
  int i = 0;
  for (float v : values) x(++i) = v;
  return x;
}

// A RealArray whose elements all hold `value`.
inline RealArray filled_array(float value) {
  RealArray x;
  for (int i = 1; i <= RealArray::capacity(); ++i) x(i) = value;
  return x;
}
