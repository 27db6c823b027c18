// The timing error: an uncertainty of To, one standard deviation, from
// re-estimating the series.
#pragma once

#include <array>
#include <cmath>
#include <span>

#include "quer4/quer4.h"

namespace quer4::detail {

// The series is estimated again 26 times (Options::timing_error off): once
// lightly smoothed, once on its own recognized signal, and 24 bootstrap
// series; see timing_error.cpp.  The bootstrap's spread is one measure
// among 39; 24 series give it to about 15 % (1 / sqrt(2 * 23)) at 0.4 of
// the cost that 62 had, and the nets were calibrated on it so measured.
inline constexpr int timing_replicates = 24;
// The light smoothing To is compared with.
inline constexpr float timing_light_k = 0.9f;

// What the series says of its own uncertainty, as numbers of the size of
// one (logarithms of times over the time span, and k); the order is that of
// the calibration in study/calibrate.py (timing_feature_count is the public
// header's, as timing_error_measures() hands them out).
using TimingFeatures = std::array<float, timing_feature_count>;

// What the samples' own centre of symmetry says of To's miss, beside the
// nets' inputs: its distance from To and its standard error (in the series'
// time unit), the rms difference of the samples from the series reflected
// about it, over the noise, and how many samples that was taken over.
struct FoldedMiss {
  long double offset = 0.0L;
  long double error = INFINITY;
  long double misfit = INFINITY;
  int pairs = 0;
};

// The features of a series whose estimate `base` has status ok, and the time
// span of its samples (and, given `known`, what its centre of symmetry says);
// false when the series has no interior sample to measure its noise on, or
// fewer than two bootstrap series had a result.
bool timing_features(std::span<const float> times, std::span<const float> values,
                     const Options& options, const Result& base, TimingFeatures& features,
                     float& time_span, FoldedMiss* known = nullptr);

// The timing error of a series with these features, time span and centre of
// symmetry: the calibrated nets of timing_error_net.h, or where the centre
// of symmetry knows To's miss, that miss.
float timing_error_from_features(const TimingFeatures& features, float span,
                                 const FoldedMiss& fold);

// One standard deviation of To; NaN when timing_features() is false.
float estimate_timing_error(std::span<const float> times, std::span<const float> values,
                            const Options& options, const Result& base);

}  // namespace quer4::detail
