// The timing error: an uncertainty of To, one standard deviation, from
// re-estimating the series.
#pragma once

#include <span>

#include "quer4/quer4.h"

namespace quer4::detail {

// Re-estimates (Options::timing_error off) the recognized signal once and 63
// bootstrap series; see timing_error.cpp.
inline constexpr int timing_replicates = 63;
static_assert(1 + timing_replicates <= 64, "at most 64 further estimates");
// The shift of To when the recognized signal is smoothed once more counts
// this many times: it shows a fraction of the smoothing bias of To.
inline constexpr float smoothing_shift_weight = 4.0f;

// One standard deviation of To, from re-estimating the series (at most 64
// further quer4::estimate calls, with Options::timing_error off).  `base` is
// the estimate of the full series (status ok).  NaN when fewer than two
// replicates had a result, or the series has no interior sample to
// measure its noise on.
float estimate_timing_error(std::span<const float> times, std::span<const float> values,
                            const Options& options, const Result& base);

}  // namespace quer4::detail
