// Levenberg-Marquardt on the five parameters, the width by its logarithm
// (so that a step never makes it negative).  The normal equations are 5 x 5
// and solved by Gaussian elimination; everything lives on the stack.
#include "timing_error_baseline/extremum_shape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace quer4::timing_baseline {

namespace {

inline constexpr int parameters = 5;
inline constexpr int max_iterations = 100;
inline constexpr ext max_asymmetry = 10.0L;
using Vector = std::array<ext, parameters>;
using Matrix = std::array<Vector, parameters>;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The model's value at time t and its derivatives by baseline, amplitude,
// centre, log(width) and asymmetry.
struct Point {
  ext value;
  Vector d;
};

// Evaluates one shape at many times: what does not depend on the time (the
// two widths of two_sided) is worked out once.
class Evaluator {
 public:
  explicit Evaluator(const ExtremumShape& s) : s_(s) {
    if (s.model == ShapeModel::two_sided) {
      const ext half = 0.5L * s.asymmetry;
      left_width_ = ext(s.width) * std::exp(-half);
      right_width_ = ext(s.width) * std::exp(half);
    }
  }
  Point operator()(ext t) const {
    return s_.model == ShapeModel::two_sided ? two_sided(t) : skewed(t);
  }

 private:
  Point two_sided(ext t) const {
    const bool left = t < s_.centre;
    const ext w = left ? left_width_ : right_width_;
    const ext u = (t - s_.centre) / w;
    const ext e = std::exp(-0.5L * u * u);
    const ext a = s_.amplitude;
    const ext wide = a * e * u * u;
    return {ext(s_.baseline) + a * e,
            {1.0L, e, a * e * u / w, wide, left ? -0.5L * wide : 0.5L * wide}};
  }

  Point skewed(ext t) const {
    const ext w = s_.width;
    const ext lambda = s_.asymmetry;
    const ext u = (t - s_.centre) / w;
    const ext x = lambda * u;
    if (!(x > -1.0L)) return {s_.baseline, {1.0L, 0.0L, 0.0L, 0.0L, 0.0L}};
    // z = log(1 + x) / lambda, and dz/dlambda; by their series where x is
    // small, which the quotients would lose to cancellation.
    ext z, dz_dlambda;
    if (std::fabs(x) < 1.0e-4L) {
      z = u * (1.0L - x / 2.0L + x * x / 3.0L - x * x * x / 4.0L);
      dz_dlambda = u * u * (-0.5L + 2.0L * x / 3.0L - 0.75L * x * x);
    } else {
      z = std::log1p(x) / lambda;
      dz_dlambda = (u / (1.0L + x) - z) / lambda;
    }
    const ext e = std::exp(-0.5L * z * z);
    const ext a = s_.amplitude;
    const ext slope = a * e * z / (1.0L + x);  // -dy/du
    return {ext(s_.baseline) + a * e, {1.0L, e, slope / w, slope * u, -a * e * z * dz_dlambda}};
  }

  const ExtremumShape& s_;
  ext left_width_ = 0.0L, right_width_ = 0.0L;
};

ext sum_of_squares(std::span<const float> t, std::span<const float> y, const ExtremumShape& s) {
  const Evaluator model(s);
  ext sum = 0.0L;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const ext r = model(t[i]).value - y[i];
    sum += r * r;
  }
  return sum;
}

void normal_equations(std::span<const float> t, std::span<const float> y, const ExtremumShape& s,
                      Matrix& normal, Vector& gradient) {
  const Evaluator model(s);
  normal = {};
  gradient = {};
  for (std::size_t i = 0; i < t.size(); ++i) {
    const Point p = model(t[i]);
    const ext r = p.value - y[i];
    for (int a = 0; a < parameters; ++a) {
      gradient[at(a)] += p.d[at(a)] * r;
      for (int b = 0; b < parameters; ++b) normal[at(a)][at(b)] += p.d[at(a)] * p.d[at(b)];
    }
  }
}

// Solves a x = b in place (x in b); false for a singular matrix.
bool solve(Matrix a, Vector& b) {
  for (int col = 0; col < parameters; ++col) {
    int pivot = col;
    for (int row = col + 1; row < parameters; ++row) {
      if (std::fabs(a[at(row)][at(col)]) > std::fabs(a[at(pivot)][at(col)])) pivot = row;
    }
    if (!(std::fabs(a[at(pivot)][at(col)]) > 0.0L)) return false;
    std::swap(a[at(col)], a[at(pivot)]);
    std::swap(b[at(col)], b[at(pivot)]);
    for (int row = col + 1; row < parameters; ++row) {
      const ext f = a[at(row)][at(col)] / a[at(col)][at(col)];
      for (int c = col; c < parameters; ++c) a[at(row)][at(c)] -= f * a[at(col)][at(c)];
      b[at(row)] -= f * b[at(col)];
    }
  }
  for (int row = parameters - 1; row >= 0; --row) {
    ext sum = b[at(row)];
    for (int c = row + 1; c < parameters; ++c) sum -= a[at(row)][at(c)] * b[at(c)];
    b[at(row)] = sum / a[at(row)][at(row)];
  }
  return true;
}

}  // namespace

ext ExtremumShape::at(ext t) const { return Evaluator(*this)(t).value; }

bool fit_extremum_shape(std::span<const float> t, std::span<const float> y, ExtremumShape& shape,
                        ext& squares, ShapeErrors& errors) {
  const std::size_t n = t.size();
  if (n <= parameters || !(t[n - 1] > t[0])) return false;
  const ext span = ext(t[n - 1]) - t[0];
  ExtremumShape fit = shape;
  ext sum = sum_of_squares(t, y, fit);
  if (!std::isfinite(sum)) return false;
  ext damping = 1.0e-3L;
  Matrix normal;
  Vector gradient;
  for (int iteration = 0; iteration < max_iterations; ++iteration) {
    normal_equations(t, y, fit, normal, gradient);
    // Damp until a step lowers the sum of squares.
    bool stepped = false;
    ext new_sum = sum;
    for (; damping < 1.0e12L; damping *= 4.0L) {
      Matrix damped = normal;
      Vector step = gradient;
      for (int a = 0; a < parameters; ++a) {
        const ext diagonal = normal[at(a)][at(a)];
        damped[at(a)][at(a)] += damping * (diagonal > 0.0L ? diagonal : 1.0L);
        step[at(a)] = -step[at(a)];
      }
      if (!solve(damped, step)) continue;
      ExtremumShape next = fit;
      next.baseline = fl(ext(fit.baseline) + step[0]);
      next.amplitude = fl(ext(fit.amplitude) + step[1]);
      next.centre = fl(ext(fit.centre) + step[2]);
      next.width = fl(ext(fit.width) * std::exp(step[3]));
      next.asymmetry = fl(ext(fit.asymmetry) + step[4]);
      const bool inside = next.centre >= t[0] && next.centre <= t[n - 1] && next.width > 0.0f &&
                          next.width <= 4.0L * span &&
                          std::fabs(ext(next.asymmetry)) <= max_asymmetry;
      if (!inside) continue;
      new_sum = sum_of_squares(t, y, next);
      if (new_sum < sum) {
        fit = next;
        stepped = true;
        break;
      }
    }
    if (!stepped) break;  // a minimum, as far as steps of float parameters go
    damping = std::max(damping * 0.1L, 1.0e-9L);
    const bool converged = sum - new_sum <= 1.0e-9L * sum;
    sum = new_sum;
    if (converged) break;
  }
  // The standard errors: the residual variance times the diagonal of
  // (J'J)^-1, J at the fit.
  normal_equations(t, y, fit, normal, gradient);
  const ext variance = sum / ext(n - parameters);
  const auto standard_error = [&](int parameter) {
    Vector unit{};
    unit[at(parameter)] = 1.0L;
    return solve(normal, unit) && unit[at(parameter)] > 0.0L
               ? fl(std::sqrt(variance * unit[at(parameter)]))
               : INFINITY;
  };
  errors.centre = standard_error(2);
  errors.asymmetry = standard_error(4);
  squares = sum;
  shape = fit;
  return true;
}

}  // namespace quer4::timing_baseline
