// Levenberg-Marquardt on the five parameters, the width by its logarithm
// (so that a step never makes it negative).  The normal equations are 5 x 5
// and solved by Gaussian elimination; everything lives on the stack.  The
// fit lies beside the road and only feeds the timing error's measures, so
// it works in double, several times faster than long double.
#include "core/extremum_shape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "core/skewed_time.h"

namespace quer4::detail {

namespace {

inline constexpr int parameters = 5;
inline constexpr int max_iterations = 100;
inline constexpr shape_real max_asymmetry = 10.0;
using Vector = std::array<shape_real, parameters>;
using Matrix = std::array<Vector, parameters>;

std::size_t at(int i) { return static_cast<std::size_t>(i); }
float to_float(shape_real x) { return static_cast<float>(x); }

// The model's value at time t and its derivatives by baseline, amplitude,
// centre, log(width) and asymmetry.
struct Point {
  shape_real value;
  Vector d;
};

// Evaluates one shape at many times: what does not depend on the time (the
// two widths of two_sided) is worked out once.
class Evaluator {
 public:
  explicit Evaluator(const ExtremumShape& s) : s_(s) {
    if (s.model == ShapeModel::two_sided) {
      const shape_real half = 0.5 * s.asymmetry;
      left_width_ = shape_real(s.width) * std::exp(-half);
      right_width_ = shape_real(s.width) * std::exp(half);
    }
  }
  Point operator()(shape_real t) const {
    switch (s_.model) {
      case ShapeModel::two_sided:
        return two_sided(t);
      case ShapeModel::skewed:
        return skewed(t);
      case ShapeModel::pulse:
        break;
    }
    return pulse(t);
  }

 private:
  Point two_sided(shape_real t) const {
    const bool left = t < s_.centre;
    const shape_real w = left ? left_width_ : right_width_;
    const shape_real u = (t - s_.centre) / w;
    const shape_real e = std::exp(-0.5 * u * u);
    const shape_real a = s_.amplitude;
    const shape_real wide = a * e * u * u;
    return {shape_real(s_.baseline) + a * e,
            {1.0, e, a * e * u / w, wide, left ? -0.5 * wide : 0.5 * wide}};
  }

  Point skewed(shape_real t) const {
    const shape_real w = s_.width;
    const shape_real lambda = s_.asymmetry;
    const shape_real u = (t - s_.centre) / w;
    const shape_real x = lambda * u;
    if (!(x > -1.0)) return {s_.baseline, {1.0, 0.0, 0.0, 0.0, 0.0}};
    const auto [z, dz_dlambda] = skewed_time(u, x, lambda);
    const shape_real e = std::exp(-0.5 * z * z);
    const shape_real a = s_.amplitude;
    const shape_real slope = a * e * z / (1.0 + x);  // -dy/du
    return {shape_real(s_.baseline) + a * e,
            {1.0, e, slope / w, slope * u, -a * e * z * dz_dlambda}};
  }

  // f = u^2 / (2 q), q = 1 + skew u: df/du = u (2 + skew u) / (2 q^2),
  // df/dskew = -u^3 / (2 q^2).
  Point pulse(shape_real t) const {
    const shape_real w = s_.width;
    const shape_real lambda = s_.asymmetry;
    const shape_real u = (t - s_.centre) / w;
    const shape_real q = 1.0 + lambda * u;
    if (!(q > 0.0)) return {s_.baseline, {1.0, 0.0, 0.0, 0.0, 0.0}};
    const shape_real a = s_.amplitude;
    const shape_real e = std::exp(-0.5 * u * u / q);
    const shape_real slope = a * e * u * (2.0 + lambda * u) / (2.0 * q * q);  // -dy/du
    return {shape_real(s_.baseline) + a * e,
            {1.0, e, slope / w, slope * u, a * e * u * u * u / (2.0 * q * q)}};
  }

  const ExtremumShape& s_;
  shape_real left_width_ = 0.0, right_width_ = 0.0;
};

shape_real sum_of_squares(std::span<const float> t, std::span<const float> y,
                          const ExtremumShape& s) {
  const Evaluator model(s);
  shape_real sum = 0.0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const shape_real r = model(t[i]).value - y[i];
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
    const shape_real r = p.value - y[i];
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
    if (!(std::fabs(a[at(pivot)][at(col)]) > 0.0)) return false;
    std::swap(a[at(col)], a[at(pivot)]);
    std::swap(b[at(col)], b[at(pivot)]);
    for (int row = col + 1; row < parameters; ++row) {
      const shape_real f = a[at(row)][at(col)] / a[at(col)][at(col)];
      for (int c = col; c < parameters; ++c) a[at(row)][at(c)] -= f * a[at(col)][at(c)];
      b[at(row)] -= f * b[at(col)];
    }
  }
  for (int row = parameters - 1; row >= 0; --row) {
    shape_real sum = b[at(row)];
    for (int c = row + 1; c < parameters; ++c) sum -= a[at(row)][at(c)] * b[at(c)];
    b[at(row)] = sum / a[at(row)][at(row)];
  }
  return true;
}

}  // namespace

shape_real ExtremumShape::at(shape_real t) const { return Evaluator(*this)(t).value; }

bool fit_extremum_shape(std::span<const float> t, std::span<const float> y, ExtremumShape& shape,
                        shape_real& squares, ShapeErrors& errors) {
  const std::size_t n = t.size();
  if (n <= parameters || !(t[n - 1] > t[0])) return false;
  const shape_real span = shape_real(t[n - 1]) - t[0];
  ExtremumShape fit = shape;
  shape_real sum = sum_of_squares(t, y, fit);
  if (!std::isfinite(sum)) return false;
  shape_real damping = 1.0e-3;
  Matrix normal;
  Vector gradient;
  for (int iteration = 0; iteration < max_iterations; ++iteration) {
    normal_equations(t, y, fit, normal, gradient);
    // Damp until a step lowers the sum of squares.
    bool stepped = false;
    shape_real new_sum = sum;
    for (; damping < 1.0e12; damping *= 4.0) {
      Matrix damped = normal;
      Vector step = gradient;
      for (int a = 0; a < parameters; ++a) {
        const shape_real diagonal = normal[at(a)][at(a)];
        damped[at(a)][at(a)] += damping * (diagonal > 0.0 ? diagonal : 1.0);
        step[at(a)] = -step[at(a)];
      }
      if (!solve(damped, step)) continue;
      ExtremumShape next = fit;
      next.baseline = to_float(shape_real(fit.baseline) + step[0]);
      next.amplitude = to_float(shape_real(fit.amplitude) + step[1]);
      next.centre = to_float(shape_real(fit.centre) + step[2]);
      next.width = to_float(shape_real(fit.width) * std::exp(step[3]));
      next.asymmetry = to_float(shape_real(fit.asymmetry) + step[4]);
      const bool inside = next.centre >= t[0] && next.centre <= t[n - 1] && next.width > 0.0f &&
                          next.width <= 4.0 * span &&
                          std::fabs(shape_real(next.asymmetry)) <= max_asymmetry;
      if (!inside) continue;
      new_sum = sum_of_squares(t, y, next);
      if (new_sum < sum) {
        fit = next;
        stepped = true;
        break;
      }
    }
    if (!stepped) break;  // a minimum, as far as steps of float parameters go
    damping = std::max(damping * 0.1, 1.0e-9);
    const bool converged = sum - new_sum <= 1.0e-9 * sum;
    sum = new_sum;
    if (converged) break;
  }
  // The standard errors: the residual variance times the diagonal of
  // (J'J)^-1, J at the fit.
  normal_equations(t, y, fit, normal, gradient);
  const shape_real variance = sum / shape_real(n - parameters);
  const auto standard_error = [&](int parameter) {
    Vector unit{};
    unit[at(parameter)] = 1.0;
    return solve(normal, unit) && unit[at(parameter)] > 0.0
               ? to_float(std::sqrt(variance * unit[at(parameter)]))
               : INFINITY;
  };
  errors.centre = standard_error(2);
  errors.asymmetry = standard_error(4);
  squares = sum;
  shape = fit;
  return true;
}

}  // namespace quer4::detail
