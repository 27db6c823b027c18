// The timing error's measures handed out for its calibration: the estimate,
// then the measures of its series, in the program's floating-point
// environment.
#include "core/float_environment.h"
#include "core/timing_error.h"
#include "quer4/quer4.h"

namespace quer4 {

bool timing_error_measures(std::span<const float> times, std::span<const float> values,
                           const Options& options, TimingErrorMeasures& measures) {
  const detail::FloatEnvironmentGuard program_environment;
  const Result base = estimate(times, values, options);
  if (base.status != Status::ok) return false;
  measures.to = base.to;
  return detail::timing_features(times, values, options, base, measures.values, measures.span);
}

}  // namespace quer4
