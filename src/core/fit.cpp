// The fit works in a scaled time x = (t - To) / span, To the nets' and span
// the samples' time span, so that every parameter is of the size of one
// whatever the times' units and origin; the arithmetic is double.
#include "core/fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/fit_timing_error.h"
#include "core/least_squares.h"
#include "core/model_choice.h"
#include "extended.h"

namespace quer4::detail {

namespace {

// One body for both time types: it counts the usable samples, copies them scaled, fits, and maps
// the centre and error back to the caller's units. `r` and `measured` are written only after the
// last failure return.
template <typename Time>
bool fit_samples(std::span<const Time> times, std::span<const float> values,
                 std::span<const float> errors, const Options& options, Result& r,
                 FitTimingError* measured) {
  std::size_t n = std::min(times.size(), values.size());
  const bool weighted = !errors.empty();
  if (weighted) n = std::min(n, errors.size());
  const double origin = double(r.to);
  double t_low = HUGE_VAL, t_high = -HUGE_VAL;
  std::size_t m = 0;
  // Both passes must use this same test: the first one's count sizes the arrays that the second
  // fills.
  const auto usable = [&](std::size_t i) {
    return std::isfinite(double(times[i])) && std::isfinite(values[i]) &&
           (!weighted || (std::isfinite(errors[i]) && errors[i] > 0.0f));
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (!usable(i)) continue;
    t_low = std::min(t_low, double(times[i]));
    t_high = std::max(t_high, double(times[i]));
    ++m;
  }
  // The span is a divisor below, so it must be above zero.
  if (m < 8 || !(t_high > t_low)) return false;
  const double scale = t_high - t_low;
  std::vector<double> store(3 * m);
  const std::span<double> x(store.data(), m), y(store.data() + m, m), w(store.data() + 2 * m, m);
  double weight_sum = 0.0;
  for (std::size_t i = 0, j = 0; i < n; ++i) {
    if (!usable(i)) continue;
    // With To 12 and times from 10 to 20, x runs from -0.2 to 0.8.
    x[j] = (double(times[i]) - origin) / scale;
    y[j] = values[i];
    w[j] = weighted ? 1.0 / (double(errors[i]) * double(errors[i])) : 1.0;
    weight_sum += w[j];
    ++j;
  }
  // Only the errors' ratios matter: half at 1 and half at 2 give weights 1 and 0.25, mean 0.625,
  // scaled to 1.6 and 0.4.
  for (double& v : w) v *= double(m) / weight_sum;  // a mean weight of 1
  const FitSamples samples{x, y, w};
  const double x_low = (t_low - origin) / scale, x_high = (t_high - origin) / scale;

  ModelChoice choice;
  // The start shape is read from `r`, so this must come before `r` is overwritten.
  choose_model(samples, signal_shape(r, origin, scale), x_low, x_high, choice);
  if (choice.chosen < 0) return false;
  const ModelFit& chosen = choice.fits[static_cast<std::size_t>(choice.chosen)];
  const FitTimingError e = fit_timing_error(samples, choice, x_low, x_high);
  // An error is a length and takes only the scale; the centre takes the origin too: 0.03 becomes
  // 12 + 0.03 * 10 = 12.3.
  const double error = e.total * scale;
  const double to = origin + choice.centre * scale;
  // The negated comparison also rejects NaN. The centre is tested as stored, since a finite double
  // can overflow single precision.
  if (!(error > 0.0) || !std::isfinite(error) || !std::isfinite(fl(ext(to)))) return false;

  r.to = fl(ext(to));
  r.method = Method::fit;
  r.model = chosen.model;
  r.sloped = chosen.sloped;
  r.timing_error = options.timing_error ? fl(ext(error)) : NAN;
  // Still in scaled time: a caller multiplies by the span.
  if (measured != nullptr) *measured = e;
  return true;
}

}  // namespace

bool apply_fit(std::span<const float> times, std::span<const float> values,
               std::span<const float> errors, const Options& options, Result& r,
               FitTimingError* error) {
  return fit_samples(times, values, errors, options, r, error);
}

// Times that would round to one float stay distinct here, though `r.to` is still stored in single
// precision.
bool apply_fit(std::span<const double> times, std::span<const float> values,
               std::span<const float> errors, const Options& options, Result& r,
               FitTimingError* error) {
  return fit_samples(times, values, errors, options, r, error);
}

}  // namespace quer4::detail
