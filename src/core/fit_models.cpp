/*
 * Derives from one parameter set the widths and ramp lengths that the inline shape functions read
 * at every time, and sends single evaluations to the model's own function.
 */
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
      // The log ratio is split evenly, so mean_ramp is the geometric mean of the two ramps.
      ingress_ = mean_ramp * std::exp(-0.5 * p_[par::second]);
      egress_ = mean_ramp * std::exp(0.5 * p_[par::second]);
      flat_half_ = 0.5 * (width_ - mean_ramp);
      break;
    }
    case Model::trapezoid:
      // Width 10 and shape 0.2 give a ramp of 2, flat to 4 from the centre and zero from 6.
      ingress_ = p_[par::shape] * width_;
      flat_half_ = 0.5 * (width_ - ingress_);
      outer_half_ = 0.5 * (width_ + ingress_);
      break;
    // Skewed and pulse read width_ alone.
    default:
      break;
  }
}

double ShapeEvaluator::value(double x) const {
  return with_model(model_, [&]<Model M>() { return evaluate<M>(x, nullptr); });
}

double ShapeEvaluator::value(double x, FitVector& d) const {
  // Entries of d for a slope or second parameter the model lacks keep the caller's values.
  return with_model(model_, [&]<Model M>() { return evaluate<M>(x, &d); });
}

}  // namespace quer4::detail
