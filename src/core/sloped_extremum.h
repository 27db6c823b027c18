// The extremum of a smooth model on a sloping baseline.  The slope tilts the
// shape, so that the model's extremum is not its shape's centre but where
// the slope and the shape's own derivative cancel: on a valley between a
// low and a high side the centre of the shape alone lies far down the low
// side.  (A trapezoid keeps its centre: on a slope its flat bottom's lowest
// point is a corner, and an eclipse's time is its middle.)
#pragma once

#include "core/fit_models.h"
#include "core/least_squares.h"

namespace quer4::detail {

struct SlopedExtremum {
  bool found = false;  // false when the model has no such extremum in the window
  double x = 0.0;
  // The variance of x from the fit's covariance, before the residuals scale
  // it (as LeastSquaresFit::inverse is).
  double variance = 0.0;
};

// The local extremum of the sloped smooth model `fit` (a minimum for a
// negative amplitude, a maximum for a positive one) within [x_low, x_high]
// that is most extreme.
SlopedExtremum sloped_extremum(Model model, const LeastSquaresFit& fit, double x_low,
                               double x_high);

}  // namespace quer4::detail
