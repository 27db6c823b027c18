// The ephemeris mode's public calls, each in the program's floating-point
// environment whatever the caller's (see float_environment.h).
#include "core/ephemeris.h"
#include "core/float_environment.h"
#include "quer4/quer4.h"

namespace quer4 {

CyclePlan plan_cycles(std::span<const double> times, std::span<const float> values,
                      std::span<const float> errors, const Ephemeris& ephemeris,
                      const Options& options) {
  const detail::FloatEnvironmentGuard program_environment;
  // The detail:: is needed: unqualified, the name would find this function again and recurse
  // without end.
  return detail::plan_cycles(times, values, errors, ephemeris, options);
}

CycleResult estimate_cycle(const CyclePlan& plan, std::size_t window, const Options& options) {
  const detail::FloatEnvironmentGuard program_environment;
  // A window index past the plan's end throws std::out_of_range, from the at() inside.
  return detail::estimate_cycle(plan, window, options);
}

std::vector<CycleResult> extrema(std::span<const double> times, std::span<const float> values,
                                 std::span<const float> errors, const Ephemeris& ephemeris,
                                 const Options& options) {
  // One guard spans the whole series, since detail::extrema calls the unguarded versions for the
  // plan and each cycle.
  const detail::FloatEnvironmentGuard program_environment;
  return detail::extrema(times, values, errors, ephemeris, options);
}

// The extremum is meant as the values show it: for magnitudes the faintest light is a maximum.
// plan_cycles makes that swap itself before it asks for a default window.
double default_window(std::span<const double> times, std::span<const float> values,
                      const Ephemeris& ephemeris, Extremum extremum) {
  const detail::FloatEnvironmentGuard program_environment;
  return detail::default_window(times, values, ephemeris, extremum);
}

EphemerisFit fit_ephemeris(std::span<const CycleResult> results) {
  const detail::FloatEnvironmentGuard program_environment;
  // Fewer than two usable results do not throw: the fit comes back with its numbers NAN.
  return detail::fit_ephemeris(results);
}

}  // namespace quer4
