#include "series/samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Sorts (t, y) and returns the result as "t:y ..." (values are small integers).
std::string sorted(std::initializer_list<float> times, std::initializer_list<float> values) {
  RealArray t, y;
  int n = 0;
  for (float v : times) t(++n) = v;
  int m = 0;
  for (float v : values) y(++m) = v;
  order_by_time(t, y, n);
  std::string out;
  for (int i = 1; i <= n; ++i) {
    out += std::to_string(static_cast<int>(t(i))) + ":" + std::to_string(static_cast<int>(y(i)));
    if (i < n) out += ' ';
  }
  return out;
}

TEST(ExchangeSort, TheOrderOfExchangesPlacesEqualTimes) {
  // Values a, b, c, d as 10, 11, 12, 13.
  EXPECT_EQ(sorted({2, 2, 1}, {10, 11, 12}), "1:12 2:11 2:10");
  EXPECT_EQ(sorted({3, 1, 2, 1}, {10, 11, 12, 13}), "1:11 1:13 2:12 3:10");
  EXPECT_EQ(sorted({1, 2, 3}, {10, 11, 12}), "1:10 2:11 3:12");
  EXPECT_EQ(sorted({5, 4, 3, 2, 1}, {10, 11, 12, 13, 14}), "1:14 2:13 3:12 4:11 5:10");
  EXPECT_EQ(sorted({7}, {10}), "7:10");
}

TEST(ExchangeSort, NegativeAndPositiveZeroAreNotExchanged) {
  RealArray t, y;
  t(1) = 0.0f, t(2) = -0.0f;
  y(1) = 1, y(2) = 2;
  exchange_sort(t, 2, y);
  EXPECT_FALSE(std::signbit(t(1)));
  EXPECT_EQ(y(1), 1);
}

TEST(ExchangeSort, CountsOfOneOrLessTouchNothing) {
  RealArray t, y;
  t(1) = 3, t(2) = 1;
  exchange_sort(t, 1, y);
  exchange_sort(t, 0, y);
  exchange_sort(t, -1, y);
  EXPECT_EQ(t(1), 3);
  EXPECT_EQ(t(2), 1);
}

}  // namespace
