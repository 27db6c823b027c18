#include "core/time_resolution.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "quer4/quer4.h"

namespace quer4::detail {

namespace {

// Sorts up to max_samples finite floats ascending (-0 before +0): an LSD
// radix sort of their bits, four passes of a byte, which for 512 of them
// costs a fraction of a comparison sort.
void sort_floats(float* v, std::size_t n) {
  std::array<std::uint32_t, max_samples> a, b;
  for (std::size_t i = 0; i < n; ++i) {
    const auto u = std::bit_cast<std::uint32_t>(v[i]);
    a[i] = (u & 0x80000000u) != 0 ? ~u : u | 0x80000000u;  // ordered as unsigned
  }
  std::uint32_t* from = a.data();
  std::uint32_t* to = b.data();
  for (int shift = 0; shift < 32; shift += 8) {
    std::array<std::size_t, 257> start{};
    for (std::size_t i = 0; i < n; ++i) ++start[((from[i] >> shift) & 0xFFu) + 1];
    for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    for (std::size_t i = 0; i < n; ++i) to[start[(from[i] >> shift) & 0xFFu]++] = from[i];
    std::swap(from, to);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t u = from[i];
    v[i] = std::bit_cast<float>((u & 0x80000000u) != 0 ? u & 0x7FFFFFFFu : ~u);
  }
}

TimeResolution sorted_resolution(const float* sorted, std::size_t n) {
  const float largest = std::max(std::fabs(sorted[0]), std::fabs(sorted[n - 1]));
  const double spacing =
      double(std::nextafter(largest, std::numeric_limits<float>::infinity())) - double(largest);
  // The median positive gap m (the ((count - 1) / 2)-th smallest) has
  // m * fraction < spacing exactly when more than (count - 1) / 2 gaps do.
  std::size_t count = 0, below = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const double gap = double(sorted[i]) - double(sorted[i - 1]);
    if (gap <= 0) continue;
    ++count;
    if (time_precision_fraction * gap < spacing) ++below;
  }
  if (count == 0) return TimeResolution::collapsed;
  return below > (count - 1) / 2 ? TimeResolution::lost : TimeResolution::kept;
}

}  // namespace

TimeResolution sorted_time_resolution(std::span<const float> sorted) {
  if (sorted.size() < 2) return TimeResolution::collapsed;
  return sorted_resolution(sorted.data(), sorted.size());
}

TimeResolution time_resolution(std::span<const float> times) {
  const std::size_t n = times.size();
  if (n < 2) return TimeResolution::collapsed;
  if (n > std::size_t{max_samples}) {
    std::vector<float> sorted(times.begin(), times.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted_resolution(sorted.data(), n);
  }
  std::array<float, max_samples> sorted;
  std::copy_n(times.begin(), n, sorted.begin());
  sort_floats(sorted.data(), n);
  return sorted_resolution(sorted.data(), n);
}

}  // namespace quer4::detail
