// The extremum of a series folded on its ephemeris: how wide it is, which
// sets the default window and the span a window must cover.
#pragma once

#include <span>

#include "quer4/quer4.h"

namespace quer4::detail {

struct FoldedExtremum {
  bool seen = false;  // the fold has an extremum at the predicted phase
  // In periods: the width at half depth, the reach before and after the
  // predicted phase out to side_level of the depth, and the core out to
  // core_level of it.
  double half_depth_width = 0.0;
  double before = 0.0, after = 0.0;
  double core_before = 0.0, core_after = 0.0;
};

// times in time order (or any order: the fold does not care).
FoldedExtremum fold_extremum(std::span<const double> times, std::span<const float> values,
                             const Ephemeris& ephemeris, Extremum extremum);

// The median spacing of distinct consecutive times, in time order (0 for
// fewer than two distinct times).
double median_spacing(std::span<const double> times);

}  // namespace quer4::detail
