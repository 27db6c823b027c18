// The estimator's road, from the samples to the recognized signal, over a
// caller-owned state: estimate() keeps it on its own stack, tests keep it to
// look into every stage's working values.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "extended.h"
#include "extremum/candidates.h"
#include "ham/ham_net.h"
#include "quer4/quer4.h"
#include "series/samples.h"
#include "series/scaling.h"

namespace quer4::detail {

// Beyond MAX_SAMPLES samples, the samples and the working storage of their
// ordering are allocated for the call; up to it, nothing is.
struct LongSeries {
  std::vector<float> t, y;
  std::vector<std::uint64_t> sort_keys;
  std::vector<int> sort_places;
};

struct RoadState {
  SampleSeries
      samples;  // the samples used (up to MAX_SAMPLES), in time order once the road has run
  LongSeries long_series;  // the samples used beyond MAX_SAMPLES, in time order
  int n_grid = 0;
  RealArray tg;  // the grid signal: resampled, normalised, recognized, restored
  RealArray yg;
  RangeScale time_scale;
  RangeScale value_scale;
  int flipped = 0;
  float residual_entropy = 0.0f;
  HamWorkspace ham;
  ExtremumWorkspace extremum;
  ExtremumResults extremum_results;
  std::span<const float> t, y;  // the samples used, in time order, once ordered
};

// The whole estimate but the timing error.  The floating-point exception
// flags are cleared and then tested; estimate() holds the program's
// floating-point environment around it.
Result run_road(std::span<const float> times, std::span<const float> values, const Options& options,
                RoadState& state);

// The same in two steps, so that a caller can use the samples in time order
// before the rest: order_road() is the time ordering, which stops the road
// where there are no samples, one is not finite, or there is no time span;
// finish_road() is the rest, over the ordered samples and order_road's
// result.  Where the ordering was done (the result ok or no_time_span),
// state.t and state.y hold the samples in time order.
Result order_road(std::span<const float> times, std::span<const float> values,
                  const Options& options, RoadState& state);
Result finish_road(const Options& options, RoadState& state, Result r);

}  // namespace quer4::detail
