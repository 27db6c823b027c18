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
inline bool has_parameter(Model model, bool sloped, int parameter) {
  if (parameter == par::slope) return sloped;
  if (parameter == par::second) return model == Model::power || model == Model::lopsided;
  return true;
}

// The trapezoids have kinks; the other models are smooth.
inline bool is_kinked(Model model) { return model == Model::trapezoid || model == Model::lopsided; }

// One model with fixed parameters, evaluated at many times: what does not
// depend on the time is worked out once.
class ShapeEvaluator {
 public:
  ShapeEvaluator(Model model, bool sloped, const FitVector& p);
  double value(double x) const;
  // The value, and its derivatives by the parameters in d.
  double value(double x, FitVector& d) const;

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

}  // namespace quer4::detail
