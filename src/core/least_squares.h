// Weighted least squares of one shape model (fit_models.h) by
// Levenberg-Marquardt steps within bounds on every parameter.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <numeric>
#include <span>
#include <vector>

#include "core/fit_models.h"

namespace quer4::detail {

// The samples in the fit's own units: scaled times, values and weights (one
// over each error squared, or all 1).
struct FitSamples {
  std::span<const double> x, y, w;
};

// The samples' indices in time order (the caller's order need not be).
inline std::vector<std::size_t> time_order(const FitSamples& samples) {
  std::vector<std::size_t> order(samples.x.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return samples.x[a] < samples.x[b]; });
  return order;
}

struct FitBounds {
  FitVector low{}, high{};
};

struct LeastSquaresFit {
  FitVector p{};
  double chi2 = 0.0;   // the weighted sum of squared residuals at p
  int parameters = 0;  // those fitted, the fixed ones left out
  int iterations = 0;
  // (J'WJ)^-1 over the parameters not held at a bound (zero rows and
  // columns for those held): the covariance, before the residuals scale it.
  std::array<FitVector, max_fit_parameters> inverse{};
  std::array<bool, max_fit_parameters> held{};  // at a bound, or fixed by the caller
};

// Fits the model from `start` (inside the bounds).  Parameters marked in
// `fixed` keep their start values.  False when the sum of squares is not
// finite at the start or the normal equations at the end are singular.
bool fit_least_squares(const FitSamples& samples, Model model, bool sloped, const FitVector& start,
                       const FitBounds& bounds, const std::array<bool, max_fit_parameters>& fixed,
                       LeastSquaresFit& out);

// How much one Gauss-Newton step from p would lower chi2 (g' (J'WJ)^-1 g),
// over every parameter of the model: at the minimum of a model with fewer
// parameters, what the further ones would gain to first order.  0 when the
// normal equations are singular.
double gauss_newton_gain(const FitSamples& samples, Model model, bool sloped, const FitVector& p);

// The weighted sum of squared residuals of a model.
double chi_square(const FitSamples& samples, Model model, bool sloped, const FitVector& p);

}  // namespace quer4::detail
