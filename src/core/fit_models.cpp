#include "core/fit_models.h"

#include <cmath>
#include <cstddef>

namespace quer4::detail {

ShapeEvaluator::ShapeEvaluator(Model model, bool sloped, const FitVector& p)
    : model_(model), sloped_(sloped), p_(p), width_(std::exp(p[par::log_width])) {
  switch (model_) {
    case Model::two_sided:
      left_width_ = width_ * std::exp(-0.5 * p_[par::shape]);
      right_width_ = width_ * std::exp(0.5 * p_[par::shape]);
      break;
    case Model::gaussian:
      left_width_ = right_width_ = width_;
      break;
    case Model::power:
      left_width_ = width_ * std::exp(-0.5 * p_[par::shape]);
      right_width_ = width_ * std::exp(0.5 * p_[par::shape]);
      break;
    case Model::lopsided: {
      const double mean_ramp = p_[par::shape] * width_;
      ingress_ = mean_ramp * std::exp(-0.5 * p_[par::second]);
      egress_ = mean_ramp * std::exp(0.5 * p_[par::second]);
      flat_half_ = 0.5 * (width_ - mean_ramp);
      break;
    }
    case Model::trapezoid:
      ingress_ = p_[par::shape] * width_;
      flat_half_ = 0.5 * (width_ - ingress_);
      outer_half_ = 0.5 * (width_ + ingress_);
      break;
    default:
      break;
  }
}

double ShapeEvaluator::value(double x) const {
  double v = 0.0;
  switch (model_) {
    case Model::trapezoid:
      v = trapezoid(x, nullptr);
      break;
    case Model::two_sided:
    case Model::gaussian:
      v = two_sided(x, nullptr);
      break;
    case Model::pulse:
      v = pulse(x, nullptr);
      break;
    case Model::power:
      v = power(x, nullptr);
      break;
    case Model::lopsided:
      v = lopsided(x, nullptr);
      break;
    default:
      v = skewed(x, nullptr);
      break;
  }
  return sloped_ ? v + p_[par::slope] * x : v;
}

double ShapeEvaluator::value(double x, FitVector& d) const {
  double v = 0.0;
  switch (model_) {
    case Model::trapezoid:
      v = trapezoid(x, &d);
      break;
    case Model::two_sided:
    case Model::gaussian:
      v = two_sided(x, &d);
      break;
    case Model::pulse:
      v = pulse(x, &d);
      break;
    case Model::power:
      v = power(x, &d);
      break;
    case Model::lopsided:
      v = lopsided(x, &d);
      break;
    default:
      v = skewed(x, &d);
      break;
  }
  d[par::baseline] = 1.0;
  if (sloped_) {
    d[par::slope] = x;
    v += p_[par::slope] * x;
  }
  return v;
}

// s = 1 on the bottom, 0 outside, (outer - |u|) / ingress on the way.
double ShapeEvaluator::trapezoid(double x, FitVector* d) const {
  const double a = p_[par::amplitude];
  const double u = x - p_[par::centre];
  const double au = std::fabs(u);
  double s = 0.0;
  if (au <= flat_half_) {
    s = 1.0;
    if (d) (*d)[par::centre] = (*d)[par::log_width] = (*d)[par::shape] = 0.0;
  } else if (au < outer_half_) {
    s = (outer_half_ - au) / ingress_;
    if (d) {
      const double f = p_[par::shape];
      (*d)[par::centre] = a * (u > 0.0 ? 1.0 : -1.0) / ingress_;
      (*d)[par::log_width] = a * au / ingress_;
      (*d)[par::shape] = a * (au / width_ - 0.5) / (f * f);
    }
  } else if (d) {
    (*d)[par::centre] = (*d)[par::log_width] = (*d)[par::shape] = 0.0;
  }
  if (d) (*d)[par::amplitude] = s;
  return p_[par::baseline] + a * s;
}

double ShapeEvaluator::two_sided(double x, FitVector* d) const {
  const double a = p_[par::amplitude];
  const double u0 = x - p_[par::centre];
  const bool left = u0 < 0.0;
  const double w = left ? left_width_ : right_width_;
  const double u = u0 / w;
  const double e = std::exp(-0.5 * u * u);
  if (d) {
    const double wide = a * e * u * u;
    (*d)[par::amplitude] = e;
    (*d)[par::centre] = a * e * u / w;
    (*d)[par::log_width] = wide;
    (*d)[par::shape] = left ? -0.5 * wide : 0.5 * wide;
  }
  return p_[par::baseline] + a * e;
}

double ShapeEvaluator::skewed(double x, FitVector* d) const {
  const double a = p_[par::amplitude];
  const double lambda = p_[par::shape];
  const double u = (x - p_[par::centre]) / width_;
  const double xl = lambda * u;
  if (!(xl > -1.0)) {
    if (d) (*d)[par::amplitude] = (*d)[par::centre] = (*d)[par::log_width] = (*d)[par::shape] = 0.0;
    return p_[par::baseline];
  }
  // z = log(1 + xl) / lambda and dz/dlambda, by their series where xl is
  // small, which the quotients would lose to cancellation.
  double z, dz_dlambda;
  if (std::fabs(xl) < 1.0e-4) {
    z = u * (1.0 - xl / 2.0 + xl * xl / 3.0 - xl * xl * xl / 4.0);
    dz_dlambda = u * u * (-0.5 + 2.0 * xl / 3.0 - 0.75 * xl * xl);
  } else {
    z = std::log1p(xl) / lambda;
    dz_dlambda = (u / (1.0 + xl) - z) / lambda;
  }
  const double e = std::exp(-0.5 * z * z);
  if (d) {
    const double slope = a * e * z / (1.0 + xl);  // -dy/du
    (*d)[par::amplitude] = e;
    (*d)[par::centre] = slope / width_;
    (*d)[par::log_width] = slope * u;
    (*d)[par::shape] = -a * e * z * dz_dlambda;
  }
  return p_[par::baseline] + a * e;
}

// f = exp(-E), E = z^2 / (2 q), q = 1 + shape z; zero where q <= 0.
double ShapeEvaluator::pulse(double x, FitVector* d) const {
  const double a = p_[par::amplitude];
  const double lambda = p_[par::shape];
  const double z = (x - p_[par::centre]) / width_;
  const double q = 1.0 + lambda * z;
  if (!(q > 0.0)) {
    if (d) (*d)[par::amplitude] = (*d)[par::centre] = (*d)[par::log_width] = (*d)[par::shape] = 0.0;
    return p_[par::baseline];
  }
  const double f = std::exp(-z * z / (2.0 * q));
  if (d) {
    const double dE_dz = z * (2.0 + lambda * z) / (2.0 * q * q);
    (*d)[par::amplitude] = f;
    (*d)[par::centre] = a * f * dE_dz / width_;
    (*d)[par::log_width] = a * f * z * dE_dz;
    (*d)[par::shape] = a * f * z * z * z / (2.0 * q * q);
  }
  return p_[par::baseline] + a * f;
}

// f = exp(-g), g = |z|^q / q, z = (x - centre) / the side's width.
double ShapeEvaluator::power(double x, FitVector* d) const {
  const double a = p_[par::amplitude];
  const double q = p_[par::second];
  const double u = x - p_[par::centre];
  const bool left = u < 0.0;
  const double w = left ? left_width_ : right_width_;
  const double z = std::fabs(u) / w;
  const double log_z = z > 0.0 ? std::log(z) : 0.0;
  const double zq = z > 0.0 ? std::exp(q * log_z) : 0.0;
  const double f = std::exp(-zq / q);
  if (d) {
    const double dg_dz = z > 0.0 ? zq / z : 0.0;  // |z|^(q - 1)
    const double wide = a * f * zq;
    (*d)[par::amplitude] = f;
    (*d)[par::centre] = (left ? -1.0 : 1.0) * a * f * dg_dz / w;
    (*d)[par::log_width] = wide;
    (*d)[par::shape] = left ? -0.5 * wide : 0.5 * wide;
    (*d)[par::second] = z > 0.0 ? -a * f * (zq / q) * (log_z - 1.0 / q) : 0.0;
  }
  return p_[par::baseline] + a * f;
}

// s = 1 on the bottom (|u| <= h), rising to 0 over the ingress before it
// and the egress after it; h = width (1 - shape) / 2.
double ShapeEvaluator::lopsided(double x, FitVector* d) const {
  const double a = p_[par::amplitude];
  const double f = p_[par::shape];
  const double u = x - p_[par::centre];
  const double h = flat_half_;
  double s = 0.0;
  if (d) (*d)[par::centre] = (*d)[par::log_width] = (*d)[par::shape] = (*d)[par::second] = 0.0;
  if (u >= -h && u <= h) {
    s = 1.0;
  } else if (u > h && u < h + egress_) {
    const double t = egress_;
    s = 1.0 + (h - u) / t;
    if (d) {
      (*d)[par::centre] = a / t;
      (*d)[par::log_width] = a * u / t;
      (*d)[par::shape] = a * (-width_ / (2.0 * t) - (h - u) / (f * t));
      (*d)[par::second] = a * (-(h - u) / (2.0 * t));
    }
  } else if (u < -h && u > -h - ingress_) {
    const double t = ingress_;
    s = 1.0 + (u + h) / t;
    if (d) {
      (*d)[par::centre] = -a / t;
      (*d)[par::log_width] = -a * u / t;
      (*d)[par::shape] = a * (-width_ / (2.0 * t) - (u + h) / (f * t));
      (*d)[par::second] = a * ((u + h) / (2.0 * t));
    }
  }
  if (d) (*d)[par::amplitude] = s;
  return p_[par::baseline] + a * s;
}

}  // namespace quer4::detail
