#include "textio/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "reference_number_text.h"

namespace {

std::string real_field(float v) {
  char f[32];
  return std::string(f, static_cast<std::size_t>(format_real(v, f)));
}

TEST(FormatReal, RoundsHalfUpToSevenDigitsInFixedOrExponentForm) {
  const struct {
    float value;
    const char* field;
  } cases[] = {
      {0.0f, "         .0000000"},
      {-0.0f, "         .0000000"},
      {1.0f, "        1.0000000"},
      {12.5f, "       12.5000000"},
      {123.4567f, "      123.4567000"},
      {0.5f, " 5.000000E-001"},
      {-0.00125f, "-1.250000E-003"},
      {0.999999f, " 9.999990E-001"},
      {1234568.5f, "  1234569.0000000"},  // exactly half: up, not to even
      {-1234568.5f, " -1234569.0000000"},
      {12345678.0f, " 12345680.0000000"},  // eight integer digits
      {99999999.0f, " 1.000000E+008"},     // 1e8 after rounding
      {100000000.0f, " 1.000000E+008"},
      {9999999.5f, " 10000000.0000000"},  // rounds up into eight digits
      {FLT_MAX, " 3.402823E+038"},
      {-FLT_MAX, "-3.402823E+038"},
      {FLT_MIN, " 1.175494E-038"},
      {std::bit_cast<float>(std::uint32_t{1}), " 1.401298E-045"},  // smallest subnormal
      {0.1f, " 1.000000E-001"},                                    // 0.100000001490116...
      {2.5f, "        2.5000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(real_field(c.value), c.field) << c.value;
}

TEST(FormatReal, TheEighthDigitOfTheExactExpansionDecides) {
  // The float above 1 is 1.00000011920928955...: seven digits keep 1.000000,
  // and the places beyond the seventh significant digit are zeros.
  EXPECT_EQ(real_field(std::nextafter(1.0f, 2.0f)), "        1.0000000");
  // 1.23456788 is stored as 1.2345678806...: 1234567|8 rounds up.
  EXPECT_EQ(real_field(1.23456788f), "        1.2345680");
  // 2^-20 = 9.5367431640625E-7: 9536743|1 stays, 2^-10 = 9.765625E-4 is exact.
  EXPECT_EQ(real_field(0x1p-20f), " 9.536743E-007");
  // 2^24 + 2 = 16777218: eight integer digits, 1677721|8 rounds up.
  EXPECT_EQ(real_field(16777218.0f), " 16777220.0000000");
  // 0.99999994 (the float below 1) is 0.999999940395...: the eighth digit 4.
  EXPECT_EQ(real_field(std::nextafter(1.0f, 0.0f)), " 9.999999E-001");
}

std::string reference_field(float v) {
  char f[32];
  return std::string(f, static_cast<std::size_t>(reference::format_real(v, f)));
}

// Against the procedure first written (full exact expansion, snprintf):
// half a million random bit patterns, and the floats around every power of ten,
// around the ends of the short path and of the subnormals.
TEST(FormatReal, WritesWhatTheReferenceProcedureWrites) {
  std::mt19937 random(20261223);
  for (int i = 0; i < 500000; ++i) {
    const float v = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    ASSERT_EQ(real_field(v), reference_field(v)) << std::bit_cast<std::uint32_t>(v);
  }
  std::vector<float> around;
  for (int e = -45; e <= 38; ++e)
    around.push_back(std::strtof(("1e" + std::to_string(e)).c_str(), nullptr));
  for (const float edge : {1e-24f, 1e-23f, 1e-25f, FLT_MIN, 1e8f, 99999995.0f, 9999999.5f}) {
    around.push_back(edge);
  }
  for (const float centre : around) {
    float v = centre;
    for (int k = 0; k < 64; ++k) v = std::nextafter(v, 0.0f);
    for (int k = 0; k < 128; ++k, v = std::nextafter(v, INFINITY)) {
      ASSERT_EQ(real_field(v), reference_field(v)) << v;
      ASSERT_EQ(real_field(-v), reference_field(-v)) << -v;
    }
  }
}

TEST(FormatInteger, WritesWhatTheReferenceProcedureWrites) {
  std::mt19937 random(20261224);
  char f[16], g[16];
  for (int i = 0; i < 200000; ++i) {
    const auto v = static_cast<std::int32_t>(random() >> (random() % 32));
    for (const std::int32_t x : {v, -v}) {
      ASSERT_EQ(std::string(f, static_cast<std::size_t>(format_integer(x, f))),
                std::string(g, static_cast<std::size_t>(reference::format_integer(x, g))))
          << x;
    }
  }
  for (const std::int32_t x : {0, 9, 10, 99, 100, INT32_MAX, INT32_MIN, INT32_MIN + 1}) {
    EXPECT_EQ(std::string(f, static_cast<std::size_t>(format_integer(x, f))),
              std::string(g, static_cast<std::size_t>(reference::format_integer(x, g))))
        << x;
  }
}

TEST(FormatInteger, RightJustifiedInTwelveColumns) {
  char f[16];
  EXPECT_EQ(std::string(f, static_cast<std::size_t>(format_integer(50, f))), "          50");
  EXPECT_EQ(std::string(f, static_cast<std::size_t>(format_integer(-7, f))), "          -7");
  EXPECT_EQ(std::string(f, static_cast<std::size_t>(format_integer(INT32_MIN, f))), " -2147483648");
}

TEST(ScanNumber, AcceptsTheNumberSyntax) {
  const struct {
    const char* text;
    float value;
  } cases[] = {
      {"1.5", 1.5f},
      {"+1", 1.0f},
      {"-2", -2.0f},
      {"5.", 5.0f},
      {".25", 0.25f},
      {"-.5", -0.5f},
      {"1.5d0", 1.5f},
      {"1.5D1", 15.0f},
      {"1e3", 1000.0f},
      {"1E+3", 1000.0f},
      {"2.5e-1", 0.25f},
      {"1.5-3", 0.0015f},
      {"-1.5-3", -0.0015f},
      {"0001.5", 1.5f},
      {"1e-400", 0.0f},
      {"0", 0.0f},
      {"3.4028234e38", FLT_MAX},
      // Through double first: straight to single would give the next float up.
      {"1.000000059604644775390625000001", 1.0f},
      {"0.000000000000000000000000000000000000000000001", 1.4e-45f},
  };
  for (const auto& c : cases) {
    float v = -99.0f;
    ASSERT_EQ(scan_number(c.text, v), NumberScanner::Result::number) << c.text;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v), std::bit_cast<std::uint32_t>(c.value)) << c.text;
  }
}

TEST(ScanNumber, KeepsEveryDigitThatDecidesTheRounding) {
  // 1 + 2^-53 (just above the half-way point between 1 and the next double)
  // written with 1000 digits: the digits far out must still round it up.
  std::string text = "1.00000000000000011102230246251565404236316680908203125";
  text += std::string(1000, '0') + "1";
  float v = 0;
  ASSERT_EQ(scan_number(text, v), NumberScanner::Result::number);
  EXPECT_EQ(v, 1.0f);  // the double is 1 + 2^-52, which rounds to 1 in single
  std::string zeros_then_one = "0." + std::string(2000, '0') + "1e2001";
  ASSERT_EQ(scan_number(zeros_then_one, v), NumberScanner::Result::number);
  EXPECT_EQ(v, 1.0f);
}

TEST(ScanNumber, ConvertsToDoubleAsTheCLibraryDoes) {
  // Random values of every length and exponent, on the exact fast path or not.
  std::mt19937_64 random(20261222);
  int short_numbers = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    const int digits = 1 + static_cast<int>(random() % 24);
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
    const int point = static_cast<int>(random() % (text.size() + 1));
    text.insert(static_cast<std::size_t>(point), ".");
    if (random() % 2 != 0) text += "e" + std::to_string(static_cast<int>(random() % 90) - 45);
    NumberScanner scanner;
    for (const char c : text) scanner.feed(c);
    double v = 0;
    ASSERT_TRUE(scanner.finish_double(v)) << text;
    const std::uint64_t expected = std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(v), expected) << text;
    // The short path, with the number at the end of the text and followed
    // by a separator and more (the way a reader meets it, eight bytes a word).
    for (const std::string& followed : {text, text + " 1234567", text + ",7\n"}) {
      double short_value = 0;
      const int length = scan_short_number(followed, short_value);
      if (length != 0) {
        ASSERT_EQ(length, static_cast<int>(text.size())) << followed;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(short_value), expected) << followed;
        ++short_numbers;
      }
    }
  }
  EXPECT_GT(short_numbers, 120000);  // the short path took its share
}

TEST(ScanShortNumber, TakesTheCommonNumbersAndLeavesTheRestToTheScanner) {
  const struct {
    const char* text;
    int length;  // 0: left to the scanner
    double value;
  } cases[] = {
      {"12.5 0.7", 4, 12.5},
      {"0.731,", 5, 0.731},
      {"-7.31e-1/", 8, -0.731},
      {"1.25D1", 6, 12.5},
      {"125-1", 5, 12.5},
      {"+.5", 3, 0.5},
      {"5.", 2, 5.0},
      {"1.5+3", 3, 1.5},  // stops before the plus: the reader then sees no separator
      {"1e5-3", 3, 1e5},
      {"2*7", 1, 2.0},
      {"-0", 2, -0.0},
      {"0e9999", 6, 0.0},
      {"0001.5", 6, 1.5},
      {"000000000000000000001.5", 0, 0},  // more than 19 digits, zeros or not
      {"1234567890123456", 16, 1234567890123456.0},
      {"0.000000000000000001", 20, 1e-18},
      {"1e-22", 5, 1e-22},
      {"9007199254740992", 16, 9007199254740992.0},  // 2^53
      {"12345678901234567890", 0, 0},                // 20 significant digits
      {"9007199254740993", 0, 0},                    // above 2^53
      {"1e23", 0, 0},
      {"1e-23", 0, 0},
      {"1e00005", 0, 0},  // a long exponent
      {"1e", 0, 0},
      {"1e+", 0, 0},
      {"+", 0, 0},
      {".", 0, 0},
      {"", 0, 0},
      {"'1'", 0, 0},
      {"e5", 0, 0},
  };
  for (const auto& c : cases) {
    double v = -99;
    EXPECT_EQ(scan_short_number(c.text, v), c.length) << c.text;
    if (c.length != 0) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(c.value)) << c.text;
    }
  }
}

TEST(ScanNumber, RefusesWhatIsNotANumberOrBeyondSinglePrecision) {
  const char* not_numbers[] = {"1.5+3", "1.5.1", "1.5abc", "1.5e", ".",   "+",   "-",   "e5",
                               "1-",    "1e5-3", "1e+",    "",     "--1", "1..", "0x10"};
  for (const char* t : not_numbers) {
    float v = 0;
    EXPECT_EQ(scan_number(t, v), NumberScanner::Result::not_a_number) << t;
  }
  const char* too_large[] = {"3.5e38", "-3.5e38", "1e39", "1e400",
                             // rounds to FLT_MAX in single, yet exceeds it in double
                             "3.40282350e38"};
  for (const char* t : too_large) {
    float v = 0;
    EXPECT_EQ(scan_number(t, v), NumberScanner::Result::out_of_range) << t;
  }
}

}  // namespace
