// The ephemeris mode's calls without their floating-point guard: the public
// calls of the same names (ephemeris_api.cpp) hold the guard and call these.
#pragma once

#include <span>
#include <vector>

#include "quer4/quer4.h"

namespace quer4::detail {

CyclePlan plan_cycles(std::span<const double> times, std::span<const float> values,
                      std::span<const float> errors, const Ephemeris& ephemeris,
                      const Options& options);
CycleResult estimate_cycle(const CyclePlan& plan, std::size_t window, const Options& options);
std::vector<CycleResult> extrema(std::span<const double> times, std::span<const float> values,
                                 std::span<const float> errors, const Ephemeris& ephemeris,
                                 const Options& options);
double default_window(std::span<const double> times, std::span<const float> values,
                      const Ephemeris& ephemeris, Extremum extremum);
EphemerisFit fit_ephemeris(std::span<const CycleResult> results);

}  // namespace quer4::detail
