// The time-averaging factor as it was first written: each phase of each
// bin size binned in a pass of its own.  The reference that the factor's
// one pass for all phases is proven against, bit for bit.  Not to be changed.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>

namespace reference {

inline double time_averaging_beta(std::span<const double> x, std::span<const double> r,
                                  double x_low, double x_high, int most_per_bin) {
  const std::size_t n = x.size();
  if (n < 8 || !(x_high > x_low)) return 1.0;
  double squares = 0.0;
  for (const double v : r) squares += v * v;
  const double variance = squares / double(n);
  if (!(variance > 0.0)) return 1.0;
  // Each bin size is laid at a few phases and their ratios averaged: the
  // largest over the sizes would otherwise jump as a sample crosses a bin's
  // edge.
  constexpr int phases = 4;
  std::array<double, 513> sum;
  std::array<int, 513> count;
  double largest_ratio = 0.0;
  const int largest = std::min(most_per_bin, static_cast<int>(n / 4));
  for (int per_bin = 2; per_bin <= largest; per_bin = std::max(per_bin + 1, per_bin * 3 / 2)) {
    const int bins = std::min(512, static_cast<int>(n) / per_bin);
    if (bins < 4) break;
    const double bin_width = (x_high - x_low) / bins;
    double ratio = 0.0;
    int laid = 0;
    for (int phase = 0; phase < phases; ++phase) {
      sum.fill(0.0);
      count.fill(0);
      const double start = x_low - bin_width * phase / phases;
      for (std::size_t i = 0; i < n; ++i) {
        const int b = std::clamp(static_cast<int>((x[i] - start) / bin_width), 0, bins);
        sum[static_cast<std::size_t>(b)] += r[i];
        ++count[static_cast<std::size_t>(b)];
      }
      double z2 = 0.0;
      int used = 0;
      for (int b = 0; b <= bins; ++b) {
        if (count[static_cast<std::size_t>(b)] == 0) continue;
        z2 += sum[static_cast<std::size_t>(b)] * sum[static_cast<std::size_t>(b)] /
              (count[static_cast<std::size_t>(b)] * variance);
        ++used;
      }
      if (used < 4) continue;
      ratio += z2 / used;
      ++laid;
    }
    if (laid > 0) largest_ratio = std::max(largest_ratio, ratio / laid);
  }
  return std::max(1.0, std::sqrt(largest_ratio));
}

}  // namespace reference
