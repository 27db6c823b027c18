#include "core/sloped_extremum.h"

#include <cmath>
#include <cstddef>

namespace quer4::detail {

namespace {

// The model's derivative by x.  Its shape depends on x - centre alone, so
// that its derivative by x is minus its derivative by the centre; the slope
// adds its own.
double derivative(const ShapeEvaluator& f, const FitVector& p, double x) {
  FitVector d{};
  f.value(x, d);
  return p[par::slope] - d[par::centre];
}

}  // namespace

SlopedExtremum sloped_extremum(Model model, const LeastSquaresFit& fit, double x_low,
                               double x_high) {
  SlopedExtremum out;
  const FitVector& p = fit.p;
  const ShapeEvaluator f(model, true, p);
  // For a minimum the derivative goes from below zero to above it.
  const double sign = p[par::amplitude] < 0.0 ? 1.0 : -1.0;
  // The crossings lie where the shape bends, within a few of its widths (of
  // its wider side) from its centre; a fine scan there finds each, and the
  // most extreme is the model's extremum.
  const double wide = std::exp(p[par::log_width] + 0.5 * std::fabs(p[par::shape]));
  const double from = std::fmax(x_low, p[par::centre] - 8.0 * wide);
  const double to = std::fmin(x_high, p[par::centre] + 8.0 * wide);
  if (!(to > from)) return out;
  constexpr int steps = 512;
  const double step = (to - from) / steps;
  int best = -1;
  double best_value = HUGE_VAL;
  double before = sign * derivative(f, p, from);
  for (int i = 1; i <= steps; ++i) {
    const double x = from + i * step;
    const double now = sign * derivative(f, p, x);
    if (before < 0.0 && now >= 0.0) {
      const double value = sign * f.value(x);
      if (value < best_value) {
        best_value = value;
        best = i;
      }
    }
    before = now;
  }
  if (best < 0) return out;
  double low = from + (best - 1) * step, high = from + best * step;
  for (int k = 0; k < 60; ++k) {
    const double mid = 0.5 * (low + high);
    (sign * derivative(f, p, mid) < 0.0 ? low : high) = mid;
  }
  const double x = 0.5 * (low + high);

  // Its variance by the implicit function: x moves with the parameters as
  // minus the derivative's change by each over its change by x.
  const double hx = 1e-6 * wide;
  const double curvature = (derivative(f, p, x + hx) - derivative(f, p, x - hx)) / (2.0 * hx);
  if (!(sign * curvature > 0.0)) return out;
  FitVector gradient{};
  for (std::size_t j = 0; j < gradient.size(); ++j) {
    if (!(fit.inverse[j][j] > 0.0)) continue;  // held, fixed or not the model's
    const double h = 1e-6 * std::fmax(1.0, std::fabs(p[j]));
    FitVector up = p, down = p;
    up[j] += h;
    down[j] -= h;
    const double change = (derivative(ShapeEvaluator(model, true, up), up, x) -
                           derivative(ShapeEvaluator(model, true, down), down, x)) /
                          (2.0 * h);
    gradient[j] = -change / curvature;
  }
  double variance = 0.0;
  for (std::size_t j = 0; j < gradient.size(); ++j) {
    for (std::size_t k = 0; k < gradient.size(); ++k) {
      variance += gradient[j] * fit.inverse[j][k] * gradient[k];
    }
  }
  if (!(variance > 0.0) || !std::isfinite(variance)) return out;
  out.found = true;
  out.x = x;
  out.variance = variance;
  return out;
}

}  // namespace quer4::detail
