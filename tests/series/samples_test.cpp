#include "series/samples.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../float_bits.h"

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

// The exchange sort as its procedure is written: every pair (i, j) compared,
// both pairs exchanged when key(i) > key(j).  The reference for exchange_sort.
void reference_exchange_sort(RealArray& key, int n, RealArray& companion) {
  for (int i = 1; i <= n - 1; ++i) {
    for (int j = i + 1; j <= n; ++j) {
      if (key(i) > key(j)) {
        std::swap(key(i), key(j));
        std::swap(companion(i), companion(j));
      }
    }
  }
}

// Sorts copies of (key, companion) with exchange_sort and with the reference
// and compares every element of both arrays bit for bit, and the
// floating-point exceptions raised.
::testing::AssertionResult sorts_as_reference(const RealArray& key, const RealArray& companion,
                                              int n) {
  RealArray key_ref = key, companion_ref = companion;
  std::feclearexcept(FE_ALL_EXCEPT);
  reference_exchange_sort(key_ref, n, companion_ref);
  const int flags_ref = std::fetestexcept(FE_ALL_EXCEPT);
  RealArray key_out = key, companion_out = companion;
  std::feclearexcept(FE_ALL_EXCEPT);
  exchange_sort(key_out, n, companion_out);
  const int flags_out = std::fetestexcept(FE_ALL_EXCEPT);
  std::feclearexcept(FE_ALL_EXCEPT);

  auto describe_input = [&] {
    std::string text = " for n = " + std::to_string(n) + ", keys";
    for (int i = 1; i <= n && i <= 16; ++i) text += " " + describe_float(key(i));
    return text + (n > 16 ? " ..." : "");
  };
  for (int i = 1; i <= RealArray::capacity(); ++i) {
    if (float_bits(key_out(i)) != float_bits(key_ref(i)) ||
        float_bits(companion_out(i)) != float_bits(companion_ref(i))) {
      return ::testing::AssertionFailure()
             << "element " << i << ": (" << describe_float(key_out(i)) << ", "
             << describe_float(companion_out(i)) << "), expected (" << describe_float(key_ref(i))
             << ", " << describe_float(companion_ref(i)) << ")" << describe_input();
    }
  }
  if (flags_out != flags_ref) {
    return ::testing::AssertionFailure()
           << "exceptions " << flags_out << ", expected " << flags_ref << describe_input();
  }
  return ::testing::AssertionSuccess();
}

// Every array of 0 .. max_length keys over the alphabet, each companion
// telling the key's input place.  Stops at the first difference.
void expect_every_array_sorts_as_reference(const std::vector<float>& alphabet, int max_length) {
  const int letters = static_cast<int>(alphabet.size());
  for (int n = 0; n <= max_length; ++n) {
    std::vector<int> digit(static_cast<std::size_t>(n), 0);
    RealArray key = filled_array(-7.0f), companion = filled_array(-7.0f);
    for (int i = 1; i <= n; ++i) companion(i) = static_cast<float>(i);
    for (;;) {
      for (int i = 1; i <= n; ++i) key(i) = alphabet[static_cast<std::size_t>(digit[i - 1])];
      ASSERT_TRUE(sorts_as_reference(key, companion, n));
      int d = 0;
      while (d < n && ++digit[static_cast<std::size_t>(d)] == letters) digit[d++] = 0;
      if (d == n) break;
    }
  }
}

TEST(ExchangeSort, EveryArrayOfUpToEightKeysOverFourTimesSortsAsTheExchanges) {
  // Four distinct times give every tie pattern; -0 and +0 are one time.
  expect_every_array_sorts_as_reference({1, 2, 3, 4}, 8);
  expect_every_array_sorts_as_reference({-0.0f, 0.0f, 1, -1}, 8);
}

#ifdef QUER4_SLOW_TESTS
TEST(ExchangeSortSlow, EveryArrayOfUpToTenKeysOverFiveTimesSortsAsTheExchanges) {
  expect_every_array_sorts_as_reference({1, 2, 3, 4, 5}, 10);
}
#endif

TEST(ExchangeSort, SeededArraysWithManyTiesSortAsTheExchanges) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> specials = {-0.0f,
                                       0.0f,
                                       inf,
                                       -inf,
                                       std::numeric_limits<float>::max(),
                                       std::numeric_limits<float>::denorm_min(),
                                       -1e-40f};
  std::mt19937 gen(14);
  for (int n : {2, 3, 5, 9, 31, 64, 100, 257, 511, 512}) {
    // From one distinct time (all equal) to about as many as keys.
    for (int distinct : {1, 2, 3, 7, n / 8 + 1, n / 2 + 1, n}) {
      for (int round = 0; round < 4; ++round) {
        std::vector<float> times;
        for (int d = 0; d < distinct; ++d) {
          times.push_back(d < static_cast<int>(specials.size()) && round % 2 == 1
                              ? specials[static_cast<std::size_t>(d)]
                              : static_cast<float>(gen() % 1000) - 500.0f);
        }
        RealArray key = filled_array(-7.0f), companion = filled_array(-7.0f);
        for (int i = 1; i <= n; ++i) {
          key(i) = times[gen() % times.size()];
          companion(i) = std::bit_cast<float>(static_cast<std::uint32_t>(gen()));
        }
        ASSERT_TRUE(sorts_as_reference(key, companion, n)) << distinct << " distinct times";
        // The same keys already in order, and in reverse order.
        reference_exchange_sort(key, n, companion);
        ASSERT_TRUE(sorts_as_reference(key, companion, n)) << "sorted";
        for (int i = 1, j = n; i < j; ++i, --j) {
          std::swap(key(i), key(j));
          std::swap(companion(i), companion(j));
        }
        ASSERT_TRUE(sorts_as_reference(key, companion, n)) << "reversed";
      }
    }
  }
}

// Times as sample files hold them: four decimals over [0, 100), and days
// near 2460000, whose keys share their upper bytes (a radix pass passed
// over), a few of them repeated.
TEST(ExchangeSort, SeededSampleTimesSortAsTheExchanges) {
  std::mt19937 gen(15);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const int n : {50, 100, 511, 512}) {
    for (const double offset : {0.0, 2460000.0}) {
      for (int round = 0; round < 10; ++round) {
        RealArray key = filled_array(-7.0f), companion = filled_array(-7.0f);
        for (int i = 1; i <= n; ++i) {
          key(i) = static_cast<float>(offset + std::round(100.0 * unit(gen) * 1e4) / 1e4);
          if (i > 1 && gen() % 16 == 0) key(i) = key(static_cast<int>(gen() % (i - 1)) + 1);
          companion(i) = static_cast<float>(i);
        }
        ASSERT_TRUE(sorts_as_reference(key, companion, n)) << "offset " << offset;
      }
    }
  }
}

TEST(ExchangeSort, KeysWithANaNAreSortedAsTheExchangesSortThem) {
  // A NaN compares false with every key: the keys have no order, and the
  // comparisons raise the invalid-operation exception.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 gen(1400);
  for (int n : {2, 3, 8, 100, 512}) {
    for (int nans : {1, 2, n / 3 + 1}) {
      RealArray key = filled_array(-7.0f), companion = filled_array(-7.0f);
      for (int i = 1; i <= n; ++i) {
        key(i) = static_cast<float>(gen() % 5);
        companion(i) = static_cast<float>(i);
      }
      for (int m = 0; m < nans; ++m) key(static_cast<int>(gen() % n) + 1) = nan;
      ASSERT_TRUE(sorts_as_reference(key, companion, n)) << nans << " NaNs";
    }
  }
}

// Beyond 512 keys, in the caller's working storage: the exchange sort's
// order, ties included, on keys with few distinct values and on distinct ones.
TEST(ExchangeSort, LongArraysInTheCallersStorageGiveTheExchangeSortsOrder) {
  std::mt19937 gen(5000);
  for (const int n : {513, 1500}) {
    for (const int distinct : {3, 40, 1 << 20}) {
      std::vector<float> key(static_cast<std::size_t>(n)), companion(key.size());
      for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<float>(gen() % static_cast<unsigned>(distinct));
        companion[i] = static_cast<float>(i);
      }
      std::vector<float> key_ref = key, companion_ref = companion;
      for (std::size_t i = 0; i + 1 < key.size(); ++i) {
        for (std::size_t j = i + 1; j < key.size(); ++j) {
          if (key_ref[i] > key_ref[j]) {
            std::swap(key_ref[i], key_ref[j]);
            std::swap(companion_ref[i], companion_ref[j]);
          }
        }
      }
      std::vector<std::uint64_t> keys(2 * key.size());
      std::vector<int> places(sort_places_needed(n));
      exchange_sort(key, companion, {keys, places});
      EXPECT_EQ(key, key_ref) << n << " keys of " << distinct << " values";
      EXPECT_EQ(companion, companion_ref) << n << " keys of " << distinct << " values";
    }
  }
}

}  // namespace
