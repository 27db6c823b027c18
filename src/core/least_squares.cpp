// Levenberg-Marquardt with Marquardt's scaling of the damping by the
// diagonal, steps clamped into the bounds, and Cholesky solves of the (at
// most 6 x 6) normal equations; everything lives on the stack.
#include "core/least_squares.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quer4::detail {

namespace {

inline constexpr int max_iterations = 60;
using Matrix = std::array<FitVector, max_fit_parameters>;

constexpr std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Solves a x = b for the parameters marked free, by Cholesky; false when a
// is not positive definite on them.
bool cholesky_solve(Matrix a, FitVector& b, const std::array<bool, max_fit_parameters>& free,
                    int n) {
  for (int j = 0; j < n; ++j) {
    if (!free[at(j)]) continue;
    double d = a[at(j)][at(j)];
    for (int k = 0; k < j; ++k) {
      if (free[at(k)]) d -= a[at(j)][at(k)] * a[at(j)][at(k)];
    }
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    const double l = std::sqrt(d);
    a[at(j)][at(j)] = l;
    for (int i = j + 1; i < n; ++i) {
      if (!free[at(i)]) continue;
      double s = a[at(i)][at(j)];
      for (int k = 0; k < j; ++k) {
        if (free[at(k)]) s -= a[at(i)][at(k)] * a[at(j)][at(k)];
      }
      a[at(i)][at(j)] = s / l;
    }
  }
  for (int i = 0; i < n; ++i) {  // L y = b
    if (!free[at(i)]) continue;
    double s = b[at(i)];
    for (int k = 0; k < i; ++k) {
      if (free[at(k)]) s -= a[at(i)][at(k)] * b[at(k)];
    }
    b[at(i)] = s / a[at(i)][at(i)];
  }
  for (int i = n - 1; i >= 0; --i) {  // L' x = y
    if (!free[at(i)]) continue;
    double s = b[at(i)];
    for (int k = i + 1; k < n; ++k) {
      if (free[at(k)]) s -= a[at(k)][at(i)] * b[at(k)];
    }
    b[at(i)] = s / a[at(i)][at(i)];
  }
  return true;
}

// The parameters of model M, with or without a slope, in their order.
template <Model M, bool Sloped>
constexpr auto parameters_of() {
  constexpr int count = [] {
    int c = 0;
    for (int a = 0; a < max_fit_parameters; ++a) c += has_parameter(M, Sloped, a) ? 1 : 0;
    return c;
  }();
  std::array<std::size_t, count> list{};
  std::size_t k = 0;
  for (int a = 0; a < max_fit_parameters; ++a) {
    if (has_parameter(M, Sloped, a)) list[k++] = at(a);
  }
  return list;
}

// The sums of J'WJ and J'W r over the samples for every parameter of the
// model, each summed in the samples' order, into normal and gradient where
// the parameter is free; returns the chi-square.  The parameters known at
// compile time keep the sums in registers.
template <Model M, bool Sloped>
double accumulate(const FitSamples& s, const ShapeEvaluator& f,
                  const std::array<bool, max_fit_parameters>& free, Matrix& normal,
                  FitVector& gradient) {
  static constexpr auto list = parameters_of<M, Sloped>();
  constexpr std::size_t n = list.size();
  std::array<double, n*(n + 1) / 2> jj{};  // lower triangle, row by row
  std::array<double, n> jr{};
  double chi2 = 0.0;
  FitVector d{};
  for (std::size_t i = 0; i < s.x.size(); ++i) {
    const double r = s.y[i] - f.evaluate<M>(s.x[i], &d);
    const double w = s.w[i];
    chi2 += w * r * r;
#pragma GCC unroll 8
    for (std::size_t k = 0; k < n; ++k) {
      const double wd = w * d[list[k]];
      jr[k] += wd * r;
#pragma GCC unroll 8
      for (std::size_t l = 0; l <= k; ++l) jj[k * (k + 1) / 2 + l] += wd * d[list[l]];
    }
  }
  normal = {};
  gradient = {};
  for (std::size_t k = 0; k < n; ++k) {
    if (!free[list[k]]) continue;
    gradient[list[k]] = jr[k];
    for (std::size_t l = 0; l <= k; ++l) {
      if (!free[list[l]]) continue;
      normal[list[k]][list[l]] = normal[list[l]][list[k]] = jj[k * (k + 1) / 2 + l];
    }
  }
  return chi2;
}

// J'WJ and J'W r at p (r the residuals y - model) over the free
// parameters (zero elsewhere), and the chi-square.
double normal_equations(const FitSamples& s, Model model, bool sloped, const FitVector& p,
                        const std::array<bool, max_fit_parameters>& free, Matrix& normal,
                        FitVector& gradient) {
  const ShapeEvaluator f(model, sloped, p);
  return with_model(model, [&]<Model M>() {
    return sloped ? accumulate<M, true>(s, f, free, normal, gradient)
                  : accumulate<M, false>(s, f, free, normal, gradient);
  });
}

template <Model M>
double chi_square_of(const FitSamples& s, const ShapeEvaluator& f) {
  double chi2 = 0.0;
  for (std::size_t i = 0; i < s.x.size(); ++i) {
    const double r = s.y[i] - f.evaluate<M>(s.x[i], nullptr);
    chi2 += s.w[i] * r * r;
  }
  return chi2;
}

}  // namespace

double gauss_newton_gain(const FitSamples& samples, Model model, bool sloped, const FitVector& p) {
  std::array<bool, max_fit_parameters> free{};
  for (int a = 0; a < max_fit_parameters; ++a) free[at(a)] = has_parameter(model, sloped, a);
  Matrix normal;
  FitVector gradient;
  normal_equations(samples, model, sloped, p, free, normal, gradient);
  FitVector step = gradient;
  if (!cholesky_solve(normal, step, free, max_fit_parameters)) return 0.0;
  double gain = 0.0;
  for (int a = 0; a < max_fit_parameters; ++a)
    gain += free[at(a)] ? gradient[at(a)] * step[at(a)] : 0.0;
  return gain;
}

double chi_square(const FitSamples& s, Model model, bool sloped, const FitVector& p) {
  const ShapeEvaluator f(model, sloped, p);
  return with_model(model, [&]<Model M>() { return chi_square_of<M>(s, f); });
}

bool fit_least_squares(const FitSamples& samples, Model model, bool sloped, const FitVector& start,
                       const FitBounds& bounds, const std::array<bool, max_fit_parameters>& fixed,
                       LeastSquaresFit& out) {
  constexpr int n = max_fit_parameters;
  FitVector p = start;
  std::array<bool, max_fit_parameters> used{}, free{}, held_fixed{};
  for (int a = 0; a < n; ++a) {
    used[at(a)] = has_parameter(model, sloped, a);
    held_fixed[at(a)] = fixed[at(a)] || !used[at(a)];
    free[at(a)] = !held_fixed[at(a)];
    if (used[at(a)]) p[at(a)] = std::clamp(p[at(a)], bounds.low[at(a)], bounds.high[at(a)]);
  }
  Matrix normal;
  FitVector gradient;
  double chi2 = normal_equations(samples, model, sloped, p, free, normal, gradient);
  if (!std::isfinite(chi2)) return false;
  // A smooth model's steps are nearly always taken: each trial then gets
  // its normal equations with its chi2, in one pass over the samples.
  const bool merged = !is_kinked(model);
  Matrix next_normal;
  FitVector next_gradient;
  double damping = 1.0e-3;
  int iteration = 0;
  for (; iteration < max_iterations; ++iteration) {
    bool stepped = false;
    double next_chi2 = chi2;
    FitVector next = p;
    for (; damping < 1.0e10; damping *= 4.0) {
      Matrix damped = normal;
      FitVector step = gradient;
      for (int a = 0; a < n; ++a) {
        if (!free[at(a)]) continue;
        const double diagonal = normal[at(a)][at(a)];
        damped[at(a)][at(a)] += damping * (diagonal > 0.0 ? diagonal : 1.0);
      }
      if (!cholesky_solve(damped, step, free, n)) continue;
      next = p;
      for (int a = 0; a < n; ++a) {
        if (free[at(a)]) {
          next[at(a)] = std::clamp(p[at(a)] + step[at(a)], bounds.low[at(a)], bounds.high[at(a)]);
        }
      }
      next_chi2 =
          merged ? normal_equations(samples, model, sloped, next, free, next_normal, next_gradient)
                 : chi_square(samples, model, sloped, next);
      if (next_chi2 < chi2) {
        stepped = true;
        break;
      }
    }
    if (!stepped) break;  // a minimum, as far as steps go
    damping = std::max(damping * 0.2, 1.0e-12);
    // Converged when chi2 falls by less than a thousandth of the residual
    // variance: the parameters then move by far less than their errors.
    const bool converged =
        chi2 - next_chi2 <= 1.0e-3 * chi2 / double(std::max<std::size_t>(samples.x.size(), 1));
    p = next;
    if (merged) {
      chi2 = next_chi2;
      normal = next_normal;
      gradient = next_gradient;
    } else {
      chi2 = normal_equations(samples, model, sloped, p, free, normal, gradient);
    }
    if (converged) break;
  }
  // The covariance over the parameters not at a bound.
  std::array<bool, max_fit_parameters> held{};
  for (int a = 0; a < n; ++a) {
    // Clamping puts a parameter exactly on its bound.
    const bool at_bound = p[at(a)] == bounds.low[at(a)] || p[at(a)] == bounds.high[at(a)];
    held[at(a)] = held_fixed[at(a)] || at_bound;
    free[at(a)] = !held[at(a)];
  }
  // A whisker of damping keeps directions the data hardly decide (the
  // baseline of an eclipse seen from contact to contact) from making the
  // matrix singular in rounding; the centre is decided apart from them.
  for (int a = 0; a < n; ++a) normal[at(a)][at(a)] *= 1.0 + 1.0e-10;
  out.inverse = {};
  for (int a = 0; a < n; ++a) {
    if (!free[at(a)]) continue;
    FitVector unit{};
    unit[at(a)] = 1.0;
    if (!cholesky_solve(normal, unit, free, n)) return false;
    for (int b = 0; b < n; ++b) out.inverse[at(a)][at(b)] = free[at(b)] ? unit[at(b)] : 0.0;
  }
  out.p = p;
  out.chi2 = chi2;
  out.parameters = 0;
  for (int a = 0; a < n; ++a) out.parameters += held_fixed[at(a)] ? 0 : 1;
  out.iterations = iteration;
  out.held = held;
  return std::isfinite(chi2);
}

}  // namespace quer4::detail
