// The fit's timing error: one standard deviation of the chosen model's
// centre, from the fit itself, calibrated on synthetic series.
#pragma once

#include <array>

#include "core/least_squares.h"
#include "core/model_choice.h"

namespace quer4::detail {

// What the fit says of its own uncertainty, as numbers of the size of one,
// in the calibration's order (study/calibrate_fit.py reads them through
// fit_error_measures()):
namespace fit_feature {
// log of the raw error, over the time span; log of the time-averaging
// factor; (beta covariance)^2 and models^2 over the raw error squared (the
// shape's is the rest).
inline constexpr int log_raw = 0, log_beta = 1, covariance_share = 2, models_share = 3;
// log of the samples fitted, and of those within the deciding time; log of
// |amplitude| over the residuals' scatter.
inline constexpr int log_samples = 4, log_per_deciding = 5, log_signal_to_noise = 6;
// The residuals' lag-1 autocorrelation in time order; log of the
// time-averaging factor over bins of up to m / 4 samples; log of the
// core's residual variance over all residuals'.
inline constexpr int lag_one = 7, log_long_beta = 8, log_core_misfit = 9;
// log of the centre's distance to the nearer end, in widths at half depth;
// log of that width over the time span; |log| of the half-depth widths
// after over before; log of the width at 0.9 of the depth over that at half.
inline constexpr int log_edge = 10, log_width = 11, asymmetry = 12, flatness = 13;
// log(1 + |t|) of a slope in the core's residuals (a model flat where the
// series tilts); log(1 + how much the model lowers chi2 below a
// constant's, in residual variances).
inline constexpr int core_tilt = 14, log_detection = 15;
// log(1 + how much two sides of their own lower chi2, in residual
// variances): two_sided against the Gaussian, lopsided against the
// trapezoid, or on a sloped baseline both against the chosen model (a
// flare's fast rise and slow fall shows here even when a
// symmetric model is chosen).
inline constexpr int smooth_asymmetry_gain = 16, kinked_asymmetry_gain = 17;
// log(1 + how much a sloped baseline lowers chi2 below every level
// model's, in residual variances), 0 on a level baseline; 1 for the model
// chosen (a Gaussian has none).
inline constexpr int slope_gain = 18, trapezoid = 19, lopsided = 20, two_sided = 21, skewed = 22,
                     pulse = 23, power = 24;
}  // namespace fit_feature
using FitFeatures = std::array<double, fit_error_feature_count>;

struct FitTimingError {
  double covariance = 0.0;  // the centre's standard error, scaled by the residuals
  double beta = 1.0;        // how much more the residuals scatter when averaged in time
  double models = 0.0;      // the spread of the other trusted models' centres
  double shape = 0.0;       // how far the centre moves when only the extremum's core is fitted
  double raw = 0.0;         // sqrt((beta covariance)^2 + models^2 + shape^2)
  FitFeatures features{};
  double total = 0.0;  // the timing error, calibrated, in the fit's scaled time
};

// The timing error of choice.fits[choice.chosen] (chosen >= 0).
FitTimingError fit_timing_error(const FitSamples& samples, const ModelChoice& choice, double x_low,
                                double x_high);

// The raw error times the calibration's factor for these features
// (fit_error_calibration.h): finite and above zero when raw is.
double calibrated_fit_error(double raw, const FitFeatures& features);

// The time-averaging factor of residuals r (in no particular order) at
// times x within [x_low, x_high]: for bins holding about 2 to most_per_bin
// samples, the root mean square of each bin's sum over what white noise of
// the residuals' own scatter would give; the largest over the bin sizes,
// at least 1.
double time_averaging_beta(std::span<const double> x, std::span<const double> r, double x_low,
                           double x_high, int most_per_bin);

// The factor for each limit of most_per_bin into betas (as many): the bin
// sizes that the limits share are binned once.
void time_averaging_betas(std::span<const double> x, std::span<const double> r, double x_low,
                          double x_high, std::span<const int> most_per_bin,
                          std::span<double> betas);

}  // namespace quer4::detail
