// The time-averaging factor, binning every phase in one pass, and several
// limits' factors from one call give bit for bit what the literal procedure
// in reference_time_averaging.h gives for each limit alone: white
// and wandering residuals, samples in time order and shuffled, on the
// window's ends and beyond, few samples and many, short bins and long.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/fit_timing_error.h"
#include "reference_time_averaging.h"

namespace {

TEST(TimeAveraging, OnePassGivesTheReferenceBits) {
  std::mt19937 gen(20261224u);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (const int n : {7, 8, 30, 100, 512, 3000}) {
    for (const bool shuffled : {false, true}) {
      for (const double wander : {0.0, 1.0}) {
        std::vector<double> x(static_cast<std::size_t>(n)), r(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
          x[i] = (double(i) + 0.5) / n;
          r[i] = normal(gen) + wander * std::sin(6.283185307179586 * 3.0 * x[i]);
        }
        // Samples on the window's ends, and one beyond each (clamped into
        // the end bins).
        x.front() = 0.0;
        x.back() = 1.0;
        if (n > 8) {
          x[1] = -0.01;
          x[x.size() - 2] = 1.01;
        }
        if (shuffled) {  // the samples, each time with its residual
          for (std::size_t i = x.size(); i > 1; --i) {
            const std::size_t j = std::uniform_int_distribution<std::size_t>(0, i - 1)(gen);
            std::swap(x[i - 1], x[j]);
            std::swap(r[i - 1], r[j]);
          }
        }
        // Every limit alone, and all of them (out of order) in one call.
        const std::array<int, 4> limits = {50, 2, 5000, 4};
        std::array<double, 4> together{};
        quer4::detail::time_averaging_betas(x, r, 0.0, 1.0, limits, together);
        for (std::size_t j = 0; j < limits.size(); ++j) {
          const int most_per_bin = limits[j];
          SCOPED_TRACE(testing::Message()
                       << n << " samples" << (shuffled ? ", shuffled" : "") << ", wander " << wander
                       << ", up to " << most_per_bin << " a bin");
          const double fast = quer4::detail::time_averaging_beta(x, r, 0.0, 1.0, most_per_bin);
          const double literal = reference::time_averaging_beta(x, r, 0.0, 1.0, most_per_bin);
          EXPECT_EQ(std::memcmp(&fast, &literal, sizeof fast), 0) << fast << " against " << literal;
          EXPECT_EQ(std::memcmp(&together[j], &literal, sizeof fast), 0)
              << together[j] << " against " << literal;
          // The comparison means something where the factor comes from
          // bins, not from its floor of 1.
          if (wander > 0.0 && n >= 100 && most_per_bin >= 50) {
            EXPECT_GT(fast, 1.5);
          }
        }
      }
    }
  }
}

}  // namespace
