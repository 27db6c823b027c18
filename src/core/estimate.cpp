// The library's one call: the road over call-local state, in the program's
// floating-point environment whatever the caller's.
#include "core/float_environment.h"
#include "core/road.h"
#include "core/timing_error.h"
#include "quer4/quer4.h"

namespace quer4 {

Result estimate(std::span<const float> times, std::span<const float> values,
                const Options& options) {
  const detail::FloatEnvironmentGuard program_environment;
  detail::RoadState state;
  Result r = detail::run_road(times, values, options, state);
  if (r.status == Status::ok && options.timing_error) {
    r.timing_error = detail::estimate_timing_error(times, values, options, r);
  }
  return r;
}

const char* version() { return QUER4_VERSION; }

}  // namespace quer4
