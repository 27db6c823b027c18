// Which shape model describes the series: each is fitted from a start read
// off the nets' recognized signal, the one of least criterion (BIC with a
// prior over alike models) that can be trusted is chosen, and its centre,
// or the smooth models' weighted centre, is the fit's To.
#pragma once

#include <array>

#include "core/least_squares.h"
#include "quer4/quer4.h"

namespace quer4::detail {

// Where the recognized signal puts the extremum, in the fit's scaled time.
struct SignalShape {
  bool dip = true;        // the extremum is a minimum
  double baseline = 0.0;  // the signal's far level
  double depth = 0.0;     // how far the extremum lies below (dip) or above it
  double extremum = 0.0;  // the nets' To
  double before = 0.0;    // the half-depth crossings around the extremum
  double after = 0.0;
  double ingress = 0.0;  // the widths at 3/4 less those at 1/4 of the depth
};

struct ModelFit {
  Model model = Model::none;
  bool sloped = false;
  bool ok = false;  // fitted, and to be trusted
  LeastSquaresFit fit;
  // The criterion: BIC, plus the penalty of the model's share of its prior,
  // plus the small-sample correction over its deciding samples.
  double bic = 0.0;
  int deciding_samples = 0;   // those on which the model lies beyond a quarter of its depth
  double centre_error = 0.0;  // sqrt of (J'WJ)^-1 at the centre, times the residuals' scale
  // The model's extremum and its error: the centre, but for a smooth shape
  // on a slope, where the two cancel (see sloped_extremum.h).
  double extremum = 0.0, extremum_error = 0.0;
  // The other samples, before and after the centre: the model's wings,
  // which fix its baseline.
  int wing_before = 0, wing_after = 0;
};

// trapezoid, two_sided, skewed, pulse, gaussian, power, lopsided
inline constexpr int model_count = 7;
struct ModelChoice {
  std::array<ModelFit, model_count + 1> fits;  // the seven, then the best with a slope
  int chosen = -1;                             // into fits; -1 when none can be trusted
  int samples = 0;                             // with a weight above zero
  // The centre taken: the chosen model's when it is sloped, a trapezoid with
  // a flat bottom, or a trapezoid kept by the guard on far smooth centres;
  // else the centres of the trusted smooth models and trapezoids without a
  // flat bottom, weighted as the criterion makes each probable.
  double centre = 0.0;
};

// The recognized signal of `base` (status ok) seen in the scaled time x =
// (t - origin) / scale.
SignalShape signal_shape(const Result& base, double origin, double scale);

// Fits every model to the samples (times within [x_low, x_high]) and chooses.
void choose_model(const FitSamples& samples, const SignalShape& signal, double x_low, double x_high,
                  ModelChoice& choice);

}  // namespace quer4::detail
