// The fit's timing error: one standard deviation of the chosen model's
// centre, from the fit itself.
#pragma once

#include "core/least_squares.h"
#include "core/model_choice.h"

namespace quer4::detail {

struct FitTimingError {
  double covariance = 0.0;  // the centre's standard error, scaled by the residuals
  double beta = 1.0;        // how much more the residuals scatter when averaged in time
  double models = 0.0;      // the spread of the other trusted models' centres
  double shape = 0.0;       // how far the centre moves when only the extremum's core is fitted
  double total = 0.0;       // the timing error, in the fit's scaled time
};

// The timing error of choice.fits[choice.chosen] (chosen >= 0).
FitTimingError fit_timing_error(const FitSamples& samples, const ModelChoice& choice, double x_low,
                                double x_high);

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
