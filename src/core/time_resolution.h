// Whether single precision keeps the resolution of a series' times: the test
// behind the automatic epoch and the time_precision warning.
#pragma once

#include <span>

namespace quer4::detail {

// lost: the spacing of floats at the largest |time| exceeds this fraction of
// the median positive gap between the sorted times (its false alarms are
// measured in bench/).
inline constexpr double time_precision_fraction = 1.0 / 20.0;

enum class TimeResolution {
  kept,
  lost,
  collapsed,  // no two times differ
};

// Allocates nothing up to 512 times.
TimeResolution time_resolution(std::span<const float> times);
// The same for times already in ascending order (as the road orders them),
// without sorting them again.
TimeResolution sorted_time_resolution(std::span<const float> sorted);

}  // namespace quer4::detail
