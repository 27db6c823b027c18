// The library's one call: the road over call-local state, with the caller's
// floating-point exception flags kept as they were.
#include <cfenv>

#include "core/road.h"
#include "core/timing_error.h"
#include "quer4/quer4.h"

namespace quer4 {

Result estimate(std::span<const float> times, std::span<const float> values,
                const Options& options) {
  std::fexcept_t callers_flags;
  std::fegetexceptflag(&callers_flags, FE_ALL_EXCEPT);
  detail::RoadState state;
  Result r = detail::run_road(times, values, options, state);
  if (r.status == Status::ok && options.timing_error) {
    r.timing_error = detail::estimate_timing_error(times, values, options, r);
  }
  std::fesetexceptflag(&callers_flags, FE_ALL_EXCEPT);
  return r;
}

const char* version() { return QUER4_VERSION; }

}  // namespace quer4
