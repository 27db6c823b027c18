// The extremum in the folded series: the default width of an ephemeris's
// windows and the span of each window that must hold samples.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/ephemeris.h"
#include "core/ephemeris_fold.h"
#include "quer4/quer4.h"

namespace quer4 {

namespace detail {

namespace {

// The phase bins of the fold: about forty samples a bin, an odd number so
// that one bin is centred on the predicted extremum.
int bin_count(std::size_t samples) {
  const auto half = static_cast<int>(std::clamp<std::size_t>(samples / 80, 5, 500));
  return 2 * half + 1;
}

double median(std::vector<double>& v) {
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  if (v.size() % 2 == 1) return *mid;
  return 0.5 * (*mid + *std::max_element(v.begin(), mid));
}

}  // namespace

FoldedExtremum fold_extremum(std::span<const double> times, std::span<const float> values,
                             const Ephemeris& ephemeris, Extremum extremum) {
  FoldedExtremum f;
  const std::size_t n = std::min(times.size(), values.size());
  if (n < 2 * static_cast<std::size_t>(min_window_samples)) return f;

  const int bins = bin_count(n);
  const int centre = bins / 2;
  std::vector<std::vector<double>> in_bin(static_cast<std::size_t>(bins));
  for (std::size_t i = 0; i < n; ++i) {
    const double u = (times[i] - ephemeris.t0) / ephemeris.period - ephemeris.phase;
    const double phase = u - std::round(u);  // -0.5 .. 0.5, the extremum at 0
    const int b = std::clamp(static_cast<int>(std::floor((phase + 0.5) * bins)), 0, bins - 1);
    in_bin[static_cast<std::size_t>(b)].push_back(double(values[i]));
  }
  std::vector<double> level(static_cast<std::size_t>(bins), NAN);
  std::vector<double> filled;
  for (int b = 0; b < bins; ++b) {
    auto& v = in_bin[static_cast<std::size_t>(b)];
    if (v.empty()) continue;
    level[static_cast<std::size_t>(b)] = median(v);
    filled.push_back(level[static_cast<std::size_t>(b)]);
  }
  const double baseline = median(filled);

  // The depth of the fold below the median level (above it for a maximum),
  // at the predicted extremum: the deepest of the three central bins.
  const double centre_level = level[static_cast<std::size_t>(centre)];
  if (std::isnan(centre_level)) return f;
  double sign = -1.0;  // a minimum
  if (extremum == Extremum::maximum ||
      (extremum == Extremum::automatic && centre_level > baseline)) {
    sign = 1.0;
  }
  const auto depth = [&](int b) { return sign * (level[static_cast<std::size_t>(b)] - baseline); };
  double deepest = depth(centre);
  for (const int b : {centre - 1, centre + 1}) {
    if (!std::isnan(depth(b))) deepest = std::max(deepest, depth(b));
  }
  if (!(deepest > 0)) return f;

  // From the centre out, to core_level, half and side_level of the depth; a
  // side that never comes up so far reaches the end of the fold.  An empty
  // bin (NaN) is passed over.
  for (const int step : {-1, 1}) {
    double core = -1, half = -1, reach = 0.5;
    for (int b = centre + step; b >= 0 && b < bins; b += step) {
      const double at = double(std::abs(b - centre)) / bins;
      if (core < 0 && depth(b) <= core_level * deepest) core = at;
      if (half < 0 && depth(b) <= 0.5 * deepest) half = at;
      if (depth(b) <= side_level * deepest) {
        reach = at;
        break;
      }
    }
    f.half_depth_width += half < 0 ? reach : half;
    (step < 0 ? f.before : f.after) = reach;
    (step < 0 ? f.core_before : f.core_after) =
        std::max(0.0, std::min(core < 0 ? reach : core, reach) - 1.0 / bins);
  }
  f.seen = true;
  return f;
}

double median_spacing(std::span<const double> times) {
  std::vector<double> gaps;
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (times[i] > times[i - 1]) gaps.push_back(times[i] - times[i - 1]);
  }
  return gaps.empty() ? 0.0 : median(gaps);
}

double default_window(std::span<const double> times, std::span<const float> values,
                      const Ephemeris& ephemeris, Extremum extremum) {
  const FoldedExtremum f = fold_extremum(times, values, ephemeris, extremum);
  if (!f.seen) return 0.5 * ephemeris.period;
  const double bins = bin_count(std::min(times.size(), values.size()));
  return std::clamp(3.0 * f.half_depth_width, 6.0 / bins, 1.0) * ephemeris.period;
}

}  // namespace detail

const char* coverage_message(Coverage c) {
  switch (c) {
    case Coverage::whole:
      return "";
    case Coverage::empty:
      return "no samples in the window";
    case Coverage::too_few:
      return "too few samples in the window";
    case Coverage::side_missing:
      return "the samples do not reach a side of the extremum";
    case Coverage::side_gap:
      return "a gap takes away part of a side of the extremum";
    case Coverage::gap_inside:
      return "a wide gap inside the extremum's span";
  }
  return "";
}

}  // namespace quer4
