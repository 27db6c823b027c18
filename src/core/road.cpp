// The road: time ordering, grid size, resampling, normalisation and
// polarity, the HAM net, the extremum-finding net and the restoration.  The
// stages check nothing; the road stops at the first condition that leaves a
// series without a defined result, and says at which stage it arose.
#include "core/road.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "core/grid_size.h"
#include "series/grid.h"

namespace quer4::detail {

namespace {

// Overflow, invalid operation and division by zero count the moment they
// happen; underflow and inexact results are ordinary rounding.
bool arithmetic_failed() { return std::fetestexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO) != 0; }

Result& stop(Result& r, Status status, Stage stage) {
  r.status = status;
  r.code = static_cast<int>(status);
  r.stage = stage;
  return r;
}

// Times and values the program can read are always finite; other callers'
// infinities and NaNs are refused as the arithmetic failure they would cause
// (a NaN would otherwise pass through the nets without a trace).
bool all_finite(std::span<const float> t, std::span<const float> y) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!std::isfinite(t[i]) || !std::isfinite(y[i])) return false;
  }
  return true;
}

// The samples used, copied into the state and ordered by time: into the
// series of MAX_SAMPLES, or into storage allocated for a longer one.  false
// when one is not finite.
bool order_samples(std::span<const float> times, std::span<const float> values, int n,
                   RoadState& state, std::span<float>& t, std::span<float>& y) {
  const auto count = static_cast<std::size_t>(n);
  SampleSeries& s = state.samples;
  if (n <= MAX_SAMPLES) {
    s.n_samples = n;
    for (int i = 1; i <= n; ++i) {
      s.t(i) = times[static_cast<std::size_t>(i - 1)];
      s.y(i) = values[static_cast<std::size_t>(i - 1)];
    }
    t = std::span(&s.t(1), count);
    y = std::span(&s.y(1), count);
    if (!all_finite(t, y)) return false;
    order_by_time(s.t, s.y, n);
    return true;
  }
  s.n_samples = 0;
  LongSeries& l = state.long_series;
  l.t.assign(times.begin(), times.begin() + n);
  l.y.assign(values.begin(), values.begin() + n);
  t = l.t;
  y = l.y;
  if (!all_finite(t, y)) return false;
  l.sort_keys.resize(2 * count);
  l.sort_places.resize(sort_places_needed(n));
  exchange_sort(t, y, {l.sort_keys, l.sort_places});
  return true;
}

}  // namespace

Result order_road(std::span<const float> times, std::span<const float> values,
                  const Options& options, RoadState& state) {
  Result r;
  r.timing_error = NAN;
  const std::size_t given = std::min(times.size(), values.size());
  r.samples_given = static_cast<int>(std::min<std::size_t>(given, 0x7fffffff));
  r.samples_used =
      options.max_samples > 0 ? std::min(r.samples_given, options.max_samples) : r.samples_given;
  const int n = r.samples_used;

  // Time ordering.
  if (n == 0) return stop(r, Status::no_samples, Stage::preparation);
  std::span<float> t, y;
  state.t = {};
  state.y = {};
  if (!order_samples(times, values, n, state, t, y)) {
    return stop(r, Status::arithmetic, Stage::preparation);
  }
  state.t = t;
  state.y = y;
  if (t.front() == t.back()) return stop(r, Status::no_time_span, Stage::preparation);
  return r;
}

Result run_road(std::span<const float> times, std::span<const float> values, const Options& options,
                RoadState& state) {
  const Result r = order_road(times, values, options, state);
  return r.status == Status::ok ? finish_road(options, state, r) : r;
}

Result finish_road(const Options& options, RoadState& state, Result r) {
  const int n = r.samples_used;
  const std::span<const float> t = state.t;
  const std::span<const float> y = state.y;

  // Grid size.
  state.n_grid = grid_size(n);
  r.grid = state.n_grid;

  // Series preparation.
  std::feclearexcept(FE_ALL_EXCEPT);
  RealArray& tg = state.tg;
  RealArray& yg = state.yg;
  const int n_grid = state.n_grid;
  resample_to_grid(t, y, n_grid, tg, yg);
  if (arithmetic_failed()) return stop(r, Status::arithmetic, Stage::preparation);
  normalise_range(tg, n_grid, state.time_scale.minimum, state.time_scale.range);
  if (arithmetic_failed()) return stop(r, Status::arithmetic, Stage::preparation);
  normalise_range(yg, n_grid, state.value_scale.minimum, state.value_scale.range);
  // A zero value range means all grid values were equal before normalising.
  if (state.value_scale.range == 0.0f) return stop(r, Status::constant_signal, Stage::preparation);
  if (arithmetic_failed()) return stop(r, Status::arithmetic, Stage::preparation);
  switch (options.extremum) {
    case Extremum::automatic:
      apply_polarity_rule(yg, n_grid, state.value_scale, state.flipped);
      break;
    case Extremum::minimum:
      state.flipped = 0;
      break;
    case Extremum::maximum:
      state.flipped = 1;
      flip_polarity(yg, n_grid, state.value_scale);
      break;
  }
  r.flipped = state.flipped == 1;
  // The flipped values were normalised again.
  if (state.value_scale.range == 0.0f) return stop(r, Status::constant_signal, Stage::preparation);
  if (arithmetic_failed()) return stop(r, Status::arithmetic, Stage::preparation);

  // The HAM net.
  r.ham_input_neurons = n_grid;
  r.ham_output_neurons = n_grid;
  ham_recognize(options.k, tg, yg, n_grid, state.residual_entropy, state.ham);
  r.residual_entropy = state.residual_entropy;
  if (arithmetic_failed()) return stop(r, Status::arithmetic, Stage::ham);

  // The extremum-finding net; tg and yg come back in the input's units.
  ExtremumResults& e = state.extremum_results;
  find_extremum(tg, yg, n_grid, state.time_scale, state.value_scale, state.flipped,
                state.residual_entropy, e, state.extremum);
  if (e.sizes.extremum_input_neurons == 0) return stop(r, Status::no_extremum, Stage::extremum);
  if (arithmetic_failed()) return stop(r, Status::arithmetic, Stage::extremum);

  r.extremum_input_neurons = e.sizes.extremum_input_neurons;
  r.extremum_hidden_neurons = e.sizes.extremum_hidden_neurons;
  r.extremum_output_neurons = e.sizes.extremum_output_neurons;
  r.extremum_synapses = e.sizes.extremum_synapses;
  r.to = e.time_of_extremum;
  r.e_to = e.extremum_error;
  for (int j = 1; j <= n_grid; ++j) {
    r.signal_times[static_cast<std::size_t>(j - 1)] = tg(j);
    r.signal_values[static_cast<std::size_t>(j - 1)] = yg(j);
  }
  return r;
}

}  // namespace quer4::detail
