// Three models of an extremum's own shape, fitted to a series by least
// squares: the unsmoothed shapes the timing error draws its bootstrap series
// from, and whose extremum it compares To with.
//
//   two_sided  two half-Gaussians of their own widths meeting at the
//              extremum: the curvature jumps there, as on an eclipse-like
//              dip with a steep and a slow side;
//   skewed     a Gaussian in a logarithmically stretched time, exp(-z^2/2)
//              with z = log(1 + skew u) / skew and u = (t - centre) / width:
//              smooth at the extremum, as on a pulse of fast rise and slow
//              decay (flat at the baseline where 1 + skew u <= 0);
//   pulse      exp(-u^2 / (2 (1 + skew u))): a pulse exp(-r / s - s / d) of
//              rise r and decay d, s the time since its start, exactly
//              (flat at the baseline where 1 + skew u <= 0), whose slow
//              side falls off more slowly than the skewed Gaussian's.
//
// All have five parameters: the baseline, the amplitude (negative for a
// dip), the centre (the time of extremum), the width and the asymmetry
// (log(right width / left width) for two_sided, the skew for the others).
#pragma once

#include <cmath>
#include <span>

namespace quer4::detail {

// The fits' arithmetic.
using shape_real = double;

enum class ShapeModel { two_sided, skewed, pulse };

struct ExtremumShape {
  ShapeModel model = ShapeModel::two_sided;
  float baseline = 0.0f;
  float amplitude = 0.0f;
  float centre = 0.0f;
  float width = 1.0f;
  float asymmetry = 0.0f;

  shape_real at(shape_real t) const;
};

// The standard errors of a fit's centre and asymmetry, from the residuals
// (infinite where the fit leaves one undetermined).
struct ShapeErrors {
  float centre = INFINITY;
  float asymmetry = INFINITY;
};

// Fits `shape` (its model, and its parameters as the start) to the samples
// (t[i], y[i]), times ascending, by Levenberg-Marquardt steps that keep the
// centre within the samples' time span, the width within 4 spans and the
// asymmetry within +-10.  False, with `shape` as it was, for fewer than six
// samples, a span of no length or a start whose sum of squares is not
// finite.  When true, `squares` is the fit's sum of squares and `errors`
// its standard errors.
bool fit_extremum_shape(std::span<const float> t, std::span<const float> y, ExtremumShape& shape,
                        shape_real& squares, ShapeErrors& errors);

}  // namespace quer4::detail
