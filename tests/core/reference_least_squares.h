// The least-squares fit as it was first written: the normal equations
// summed over the free parameters in plain loops through the evaluator's
// dispatching value(), and every trial step judged by its chi-square alone
// before the normal equations are summed again.  The reference that the
// solver's faster passes are proven against, bit for bit.  Not to be changed.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "core/least_squares.h"

namespace reference {

using quer4::Model;
using quer4::detail::FitBounds;
using quer4::detail::FitSamples;
using quer4::detail::FitVector;
using quer4::detail::LeastSquaresFit;
using quer4::detail::max_fit_parameters;
using quer4::detail::ShapeEvaluator;
using Flags = std::array<bool, max_fit_parameters>;
using Matrix = std::array<FitVector, max_fit_parameters>;

// Solves a * x = b over the free parameters, leaving x in b. Only the lower triangle of a is read,
// and a is a copy, so the caller's matrix survives. A false return comes before b is touched; held
// entries of b are never changed.
inline bool cholesky_solve(Matrix a, FitVector& b, const Flags& free) {
  constexpr int n = max_fit_parameters;
  for (int j = 0; j < n; ++j) {
    if (!free[j]) continue;
    double d = a[j][j];
    for (int k = 0; k < j; ++k) {
      if (free[k]) d -= a[j][k] * a[j][k];
    }
    // Written as a negation so that a NaN pivot is refused along with zero and negative ones.
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    const double l = std::sqrt(d);
    a[j][j] = l;
    // For rows (4, 2) and (2, 5), the first pivot is 2, the entry below it 2 / 2 = 1, and the
    // second pivot sqrt(5 - 1) = 2.
    for (int i = j + 1; i < n; ++i) {
      if (!free[i]) continue;
      double s = a[i][j];
      for (int k = 0; k < j; ++k) {
        if (free[k]) s -= a[i][k] * a[j][k];
      }
      a[i][j] = s / l;
    }
  }
  for (int i = 0; i < n; ++i) {
    if (!free[i]) continue;
    double s = b[i];
    for (int k = 0; k < i; ++k) {
      if (free[k]) s -= a[i][k] * b[k];
    }
    b[i] = s / a[i][i];
  }
  // Back substitution with the transposed factor, hence a[k][i]. With b = (8, 8) in the example
  // above, the forward pass gives (4, 2) and this one (1.5, 1).
  for (int i = n - 1; i >= 0; --i) {
    if (!free[i]) continue;
    double s = b[i];
    for (int k = i + 1; k < n; ++k) {
      if (free[k]) s -= a[k][i] * b[k];
    }
    b[i] = s / a[i][i];
  }
  return true;
}

inline double chi_square(const FitSamples& s, Model model, bool sloped, const FitVector& p) {
  const ShapeEvaluator f(model, sloped, p);
  double chi2 = 0.0;
  for (std::size_t i = 0; i < s.x.size(); ++i) {
    const double r = s.y[i] - f.value(s.x[i]);
    // The product is taken from the left and summed in sample order; regrouping either could
    // change the last bits.
    chi2 += s.w[i] * r * r;
  }
  return chi2;
}

inline double normal_equations(const FitSamples& s, Model model, bool sloped, const FitVector& p,
                               const Flags& free, Matrix& normal, FitVector& gradient) {
  const ShapeEvaluator f(model, sloped, p);
  normal = {};
  gradient = {};
  double chi2 = 0.0;
  FitVector d{};
  for (std::size_t i = 0; i < s.x.size(); ++i) {
    const double r = s.y[i] - f.value(s.x[i], d);
    const double w = s.w[i];
    chi2 += w * r * r;
    for (int k = 0; k < max_fit_parameters; ++k) {
      if (!free[k]) continue;
      const double wd = w * d[k];
      // Holds the sum of w * d * r, so solving the normal equations against it gives a step to add
      // to p, not to subtract.
      gradient[k] += wd * r;
      for (int l = 0; l <= k; ++l) {
        if (free[l]) normal[k][l] += wd * d[l];
      }
    }
  }
  for (int k = 0; k < max_fit_parameters; ++k) {
    for (int l = 0; l < k; ++l) normal[l][k] = normal[k][l];
  }
  return chi2;
}

// Gives gradient times step, the fall in chi-square that a full undamped step would bring if the
// model were linear. It ignores bounds, and gives 0 when the matrix cannot be factored.
inline double gauss_newton_gain(const FitSamples& samples, Model model, bool sloped,
                                const FitVector& p) {
  Flags free{};
  for (int a = 0; a < max_fit_parameters; ++a) {
    free[a] = quer4::detail::has_parameter(model, sloped, a);
  }
  Matrix normal;
  FitVector gradient;
  normal_equations(samples, model, sloped, p, free, normal, gradient);
  FitVector step = gradient;
  if (!cholesky_solve(normal, step, free)) return 0.0;
  double gain = 0.0;
  for (int a = 0; a < max_fit_parameters; ++a) gain += free[a] ? gradient[a] * step[a] : 0.0;
  return gain;
}

inline bool fit_least_squares(const FitSamples& samples, Model model, bool sloped,
                              const FitVector& start, const FitBounds& bounds, const Flags& fixed,
                              LeastSquaresFit& out) {
  constexpr int n = max_fit_parameters;
  FitVector p = start;
  Flags free{}, held_fixed{};
  for (int a = 0; a < n; ++a) {
    const bool used = quer4::detail::has_parameter(model, sloped, a);
    held_fixed[a] = fixed[a] || !used;
    free[a] = !held_fixed[a];
    if (used) p[a] = std::clamp(p[a], bounds.low[a], bounds.high[a]);
  }
  Matrix normal;
  FitVector gradient;
  double chi2 = normal_equations(samples, model, sloped, p, free, normal, gradient);
  if (!std::isfinite(chi2)) return false;
  double damping = 1.0e-3;
  int iteration = 0;
  for (; iteration < 60; ++iteration) {
    bool stepped = false;
    double next_chi2 = chi2;
    FitVector next = p;
    // A failed factorization and a step that does not lower chi-square both raise the damping
    // fourfold, from 0.001 to 0.004 and so on. Reaching 1e10 ends the fit at the current p.
    for (; damping < 1.0e10; damping *= 4.0) {
      Matrix damped = normal;
      FitVector step = gradient;
      for (int a = 0; a < n; ++a) {
        // Scaled by the diagonal so that damping follows each parameter's units; the 1.0 gives a
        // parameter without effect a positive pivot.
        if (free[a]) damped[a][a] += damping * (normal[a][a] > 0.0 ? normal[a][a] : 1.0);
      }
      if (!cholesky_solve(damped, step, free)) continue;
      next = p;
      for (int a = 0; a < n; ++a) {
        if (free[a]) next[a] = std::clamp(p[a] + step[a], bounds.low[a], bounds.high[a]);
      }
      next_chi2 = reference::chi_square(samples, model, sloped, next);
      // A NaN chi-square fails this comparison too, so such a trial is rejected.
      if (next_chi2 < chi2) {
        stepped = true;
        break;
      }
    }
    if (!stepped) break;
    damping = std::max(damping * 0.2, 1.0e-12);
    // Must precede the update of chi2 below. With 300 samples and chi2 at 300, a fall of 0.001 or
    // less counts as converged.
    const bool converged =
        chi2 - next_chi2 <= 1.0e-3 * chi2 / double(std::max<std::size_t>(samples.x.size(), 1));
    p = next;
    // Summed again even after convergence, since the inverse below needs the matrix at the final
    // p.
    chi2 = normal_equations(samples, model, sloped, p, free, normal, gradient);
    if (converged) break;
  }
  Flags held{};
  for (int a = 0; a < n; ++a) {
    // Exact equality works because clamp returns the bound itself. A parameter that ended on a
    // bound is left out of the inverse.
    held[a] = held_fixed[a] || p[a] == bounds.low[a] || p[a] == bounds.high[a];
    free[a] = !held[a];
  }
  for (int a = 0; a < n; ++a) normal[a][a] *= 1.0 + 1.0e-10;
  out.inverse = {};
  for (int a = 0; a < n; ++a) {
    if (!free[a]) continue;
    FitVector unit{};
    unit[a] = 1.0;
    if (!cholesky_solve(normal, unit, free)) return false;
    // Each solve gives one row of the inverse; rows and columns of held parameters stay zero.
    for (int b = 0; b < n; ++b) out.inverse[a][b] = free[b] ? unit[b] : 0.0;
  }
  out.p = p;
  out.chi2 = chi2;
  out.parameters = 0;
  // Counts parameters that were free to move, including those that ended on a bound.
  for (int a = 0; a < n; ++a) out.parameters += held_fixed[a] ? 0 : 1;
  // The step that converges is not counted, as the loop breaks before the increment: convergence
  // on the first step gives 0.
  out.iterations = iteration;
  out.held = held;
  return std::isfinite(chi2);
}

}  // namespace reference
