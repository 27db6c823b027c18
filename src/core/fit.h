// The fitted estimate: To as the centre of the shape model that describes
// the samples best, with the fit's own timing error.
#pragma once

#include <span>

#include "quer4/quer4.h"

namespace quer4::detail {

struct FitTimingError;

// Replaces the nets' To in `r` (status ok) by the fit's, and sets its
// method, model and, when options ask for it, its timing error.  False, with
// `r` as it was, when no model could be fitted or trusted.  errors, when not
// empty, hold one standard deviation per value; a sample whose error is not
// finite and above zero is left out.  `error`, when given, receives the
// timing error's parts and features.
bool apply_fit(std::span<const float> times, std::span<const float> values,
               std::span<const float> errors, const Options& options, Result& r,
               FitTimingError* error = nullptr);
// The same with the times in double precision (less an epoch).
bool apply_fit(std::span<const double> times, std::span<const float> values,
               std::span<const float> errors, const Options& options, Result& r,
               FitTimingError* error = nullptr);

}  // namespace quer4::detail
