// The shape models the fit chooses from, as functions of a scaled time x
// with their derivatives by every parameter.  Each has a baseline, an
// amplitude (negative for a dip), a centre (its extremum), a width on a log
// scale and one shape parameter, and may add a slope to its baseline:
//
//   trapezoid  a flat-bottomed eclipse: width the duration from mid-ingress
//              to mid-egress, shape the ingress over that duration, from
//              near 0 (a box) to 1 (a V, whose bottom has no length);
//   two_sided  two half-Gaussians of their own widths meeting at the centre:
//              width their geometric mean, shape log(right / left);
//   skewed     exp(-z^2/2) with z = log(1 + shape u) / shape and
//              u = (x - centre) / width: a smooth extremum with a fast and a
//              slow side (flat at the baseline where 1 + shape u <= 0);
//   lopsided   the trapezoid with the mean of its ingress and egress shape
//              times the duration and their ratio exp(second): centre the
//              middle of the bottom;
//   gaussian   two_sided with the shape held at 0: a symmetric Gaussian;
//   power      two_sided with exp(-|z|^exponent / exponent) in place of
//              exp(-z^2 / 2), the exponent from 1 (a cusp) to 4 (a flat
//              bottom): how sharp the extremum is, free;
//   pulse      exp(-z^2 / (2 (1 + shape z))) with z = (x - centre) / width:
//              Gaussian at its extremum, rising from nothing at
//              z = -1 / shape and decaying exponentially on the other side
//              (for shape > 0 the pulse exp(-t1 / s - s / t2) of Norris et
//              al. 2005, s the time since its start, as flares and bursts
//              are fitted by).
#pragma once

#include <array>
#include <cmath>

#include "core/skewed_time.h"
#include "quer4/quer4.h"

namespace quer4::detail {

// The parameters, in this order; a model without a slope has the first five.
namespace par {
inline constexpr int baseline = 0, amplitude = 1, centre = 2, log_width = 3, shape = 4, slope = 5,
                     second = 6;  // power's exponent, lopsided's log(egress / ingress)
}
inline constexpr int max_fit_parameters = 7;
using FitVector = std::array<double, max_fit_parameters>;

// The first five parameters belong to every model; the slope to a sloped
// one, the second shape parameter to power and lopsided alone.
constexpr bool has_parameter(Model model, bool sloped, int parameter) {
  if (parameter == par::slope) return sloped;
  if (parameter == par::second) return model == Model::power || model == Model::lopsided;
  return true;
}

// The trapezoids have kinks; the other models are smooth.
constexpr bool is_kinked(Model model) {
  return model == Model::trapezoid || model == Model::lopsided;
}

// One model with fixed parameters, evaluated at many times: what does not
// depend on the time is worked out once.
class ShapeEvaluator {
 public:
  ShapeEvaluator(Model model, bool sloped, const FitVector& p);
  double value(double x) const;
  // The value, and its derivatives by the parameters in d.
  double value(double x, FitVector& d) const;
  // The same for the evaluator's own model M (d may be null), inline, so
  // that a loop over the samples compiles to one loop for each model.
  template <Model M>
  double evaluate(double x, FitVector* d) const;

 private:
  double trapezoid(double x, FitVector* d) const;
  double two_sided(double x, FitVector* d) const;
  double skewed(double x, FitVector* d) const;
  double pulse(double x, FitVector* d) const;
  double power(double x, FitVector* d) const;
  double lopsided(double x, FitVector* d) const;

  Model model_;
  bool sloped_;
  FitVector p_;
  double width_ = 1.0;
  double left_width_ = 1.0, right_width_ = 1.0;                // two_sided
  double ingress_ = 1.0, flat_half_ = 0.0, outer_half_ = 0.0;  // trapezoid
  double egress_ = 1.0;                                        // lopsided
};

// Calls f.template operator()<M>() for M the model (the skewed one for a
// model out of range, as the evaluator has it).
template <typename F>
decltype(auto) with_model(Model model, F&& f) {
  switch (model) {
    case Model::trapezoid:
      return f.template operator()<Model::trapezoid>();
    case Model::two_sided:
      return f.template operator()<Model::two_sided>();
    case Model::pulse:
      return f.template operator()<Model::pulse>();
    case Model::gaussian:
      return f.template operator()<Model::gaussian>();
    case Model::power:
      return f.template operator()<Model::power>();
    case Model::lopsided:
      return f.template operator()<Model::lopsided>();
    default:
      return f.template operator()<Model::skewed>();
  }
}

template <Model M>
[[gnu::always_inline]] inline double ShapeEvaluator::evaluate(double x, FitVector* d) const {
  double v = 0.0;
  if constexpr (M == Model::trapezoid) {
    v = trapezoid(x, d);
  } else if constexpr (M == Model::two_sided || M == Model::gaussian) {
    v = two_sided(x, d);
  } else if constexpr (M == Model::pulse) {
    v = pulse(x, d);
  } else if constexpr (M == Model::power) {
    v = power(x, d);
  } else if constexpr (M == Model::lopsided) {
    v = lopsided(x, d);
  } else {
    v = skewed(x, d);
  }
  if (d) (*d)[par::baseline] = 1.0;
  if (sloped_) {
    if (d) (*d)[par::slope] = x;
    v += p_[par::slope] * x;
  }
  return v;
}

// s = 1 on the bottom, 0 outside, (outer - |u|) / ingress on the way.
[[gnu::always_inline]] inline double ShapeEvaluator::trapezoid(double x, FitVector* d) const {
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

[[gnu::always_inline]] inline double ShapeEvaluator::two_sided(double x, FitVector* d) const {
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

[[gnu::always_inline]] inline double ShapeEvaluator::skewed(double x, FitVector* d) const {
  const double a = p_[par::amplitude];
  const double lambda = p_[par::shape];
  const double u = (x - p_[par::centre]) / width_;
  const double xl = lambda * u;
  if (!(xl > -1.0)) {
    if (d) (*d)[par::amplitude] = (*d)[par::centre] = (*d)[par::log_width] = (*d)[par::shape] = 0.0;
    return p_[par::baseline];
  }
  const auto [z, dz_dlambda] = skewed_time(u, xl, lambda);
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
[[gnu::always_inline]] inline double ShapeEvaluator::pulse(double x, FitVector* d) const {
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
[[gnu::always_inline]] inline double ShapeEvaluator::power(double x, FitVector* d) const {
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
[[gnu::always_inline]] inline double ShapeEvaluator::lopsided(double x, FitVector* d) const {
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
