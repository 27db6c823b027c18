// The fit's timing error's measures handed out for its calibration: the
// nets' estimate the fit starts from, then the fit and its error's
// features, in the program's floating-point environment.
#include <algorithm>

#include "core/fit.h"
#include "core/fit_timing_error.h"
#include "core/float_environment.h"
#include "quer4/quer4.h"

namespace quer4 {

bool fit_error_measures(std::span<const float> times, std::span<const float> values,
                        const Options& options, FitErrorMeasures& measures) {
  const detail::FloatEnvironmentGuard program_environment;
  Options nets = options;
  nets.method = Method::nets;
  nets.timing_error = false;
  nets.max_samples = 0;
  nets.epoch = {Epoch::Kind::none, 0.0};
  nets.magnitudes = false;
  Result r = estimate(times, values, nets);
  if (r.status != Status::ok) return false;
  Options fit = nets;
  fit.method = Method::fit;
  fit.timing_error = true;
  detail::FitTimingError e;
  if (!detail::apply_fit(times, values, {}, fit, r, &e)) return false;
  const auto [low, high] = std::minmax_element(times.begin(), times.end());
  measures.to = r.to;
  measures.timing_error = r.timing_error;
  measures.span = double(*high) - double(*low);
  measures.raw_error = e.raw * measures.span;
  measures.model = r.model;
  measures.sloped = r.sloped;
  for (std::size_t j = 0; j < e.features.size(); ++j) measures.values[j] = e.features[j];
  return true;
}

}  // namespace quer4
