// The library's calls: the epoch taken off the times and the values turned
// into light where asked, the road over call-local state, the fit and the
// timing error, and the warnings; all in the program's floating-point
// environment whatever the caller's.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "core/fit.h"
#include "core/float_environment.h"
#include "core/road.h"
#include "core/time_resolution.h"
#include "core/timing_error.h"
#include "core/warnings.h"
#include "extended.h"
#include "quer4/quer4.h"

namespace quer4 {

namespace {

using detail::TimeResolution;

// n floats: on the stack up to max_samples, allocated beyond.
class Floats {
 public:
  explicit Floats(std::size_t n) : n_(n) {
    if (n > std::size_t{max_samples}) heap_.resize(n);
  }
  std::span<float> span() {
    return n_ > std::size_t{max_samples} ? std::span<float>(heap_) : std::span(fixed_.data(), n_);
  }

 private:
  std::size_t n_;
  std::array<float, max_samples> fixed_;
  std::vector<float> heap_;
};

std::size_t samples_used(std::size_t given, const Options& options) {
  return options.max_samples > 0 ? std::min(given, static_cast<std::size_t>(options.max_samples))
                                 : given;
}

// The times less the epoch, each rounded once to single precision.
template <typename Time>
void take_off(std::span<const Time> times, double epoch, std::span<float> out) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = fl(ext(double(times[i]) - epoch));
}

// Magnitudes as light: the values negated.
std::span<const float> light(std::span<const float> values, bool magnitudes, Floats& store) {
  if (!magnitudes) return values;
  const std::span<float> out = store.span();
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = -values[i];
  return out;
}

// What estimate_samples needs besides the samples.
struct Prepared {
  std::size_t given = 0;  // samples given, of which the first times.size() are used
  double epoch = 0.0;     // taken off the times
  TimeResolution resolution = TimeResolution::kept;  // of the times used
  bool collapsed_distinct = false;                   // distinct times given that all round to one
};

// The options of the road itself: the samples, epoch and values already
// prepared.
Options road_options(const Options& options) {
  Options road = options;
  road.max_samples = 0;
  road.epoch = {Epoch::Kind::none, 0.0};
  road.magnitudes = false;
  return road;
}

// The road's time ordering of the samples, and the resolution of the times
// read off that ordering rather than sorted again (off the times as given
// where the road stopped before it had ordered them).
Result order(std::span<const float> times, std::span<const float> values, const Options& options,
             detail::RoadState& state, TimeResolution& resolution) {
  const Result r = detail::order_road(times, values, road_options(options), state);
  const bool ordered = r.status == Status::ok || r.status == Status::no_time_span;
  resolution = ordered ? detail::sorted_time_resolution(state.t) : detail::time_resolution(times);
  return r;
}

// The estimate of the samples used, ordered by order(): times less the epoch
// in single precision, values as light.
Result estimate_samples(std::span<const float> times, std::span<const float> values,
                        std::span<const float> errors, const Options& options, const Prepared& p,
                        detail::RoadState& state, const Result& ordered) {
  const Options road = road_options(options);
  Result r = ordered.status == Status::ok ? detail::finish_road(road, state, ordered) : ordered;
  r.samples_given = static_cast<int>(std::min<std::size_t>(p.given, 0x7fffffff));
  if (r.status == Status::ok && options.method == Method::fit) {
    if (!detail::apply_fit(times, values, errors, road, r)) r.fit_failed = true;
  }
  if (r.status == Status::ok && options.timing_error && r.method == Method::nets) {
    Options nets = road;
    nets.method = Method::nets;
    r.timing_error = detail::estimate_timing_error(times, values, nets, r);
    // A fit that fell back promises a finite timing error: where the nets'
    // cannot be had either (too few samples to draw from), the spread of a
    // time anywhere in the data, span / sqrt(12).
    if (options.method == Method::fit && !std::isfinite(r.timing_error)) {
      const auto [low, high] = std::minmax_element(times.begin(), times.end());
      r.timing_error = fl((ext(*high) - ext(*low)) / std::sqrt(12.0L));
    }
  }

  if (r.samples_given > r.samples_used) r.warnings |= samples_beyond_max;
  if (p.resolution == TimeResolution::lost || p.collapsed_distinct) r.warnings |= time_precision;
  if (r.status == Status::ok) {
    if (options.extremum == Extremum::automatic && detail::polarity_is_doubtful(r)) {
      r.warnings |= polarity_doubtful;
    }
    if (detail::to_is_at_edge(r)) r.warnings |= to_at_edge;
    if (r.fit_failed) r.warnings |= fit_failed;
  }
  r.epoch = p.epoch;
  r.to_time = double(r.to) + p.epoch;
  if (options.magnitudes) {
    r.magnitudes = true;
    for (int j = 0; j < r.grid; ++j) {
      float& v = r.signal_values[static_cast<std::size_t>(j)];
      v = -v;
    }
  }
  return r;
}

}  // namespace

Result estimate(std::span<const float> times, std::span<const float> values,
                const Options& options) {
  return estimate(times, values, {}, options);
}

Result estimate(std::span<const float> times, std::span<const float> values,
                std::span<const float> errors, const Options& options) {
  const detail::FloatEnvironmentGuard program_environment;
  Prepared p;
  p.given = std::min(times.size(), values.size());
  const std::size_t n = samples_used(p.given, options);
  times = times.first(n);
  values = values.first(n);
  errors = errors.first(std::min(errors.size(), n));
  Floats negated(options.magnitudes ? n : 0);
  values = light(values, options.magnitudes, negated);
  std::optional<Floats> shifted;
  const auto shift = [&] {
    shifted.emplace(n);
    take_off(times, p.epoch, shifted->span());
    return std::span<const float>(shifted->span());
  };
  if (options.epoch.kind == Epoch::Kind::given) p.epoch = options.epoch.value;
  std::span<const float> used = p.epoch != 0.0 ? shift() : times;
  detail::RoadState state;
  Result ordered = order(used, values, options, state, p.resolution);
  if (options.epoch.kind == Epoch::Kind::automatic && p.resolution == TimeResolution::lost &&
      times[0] != 0.0f) {
    p.epoch = times[0];
    used = shift();
    ordered = order(used, values, options, state, p.resolution);
  }
  return estimate_samples(used, values, errors, options, p, state, ordered);
}

Result estimate(std::span<const double> exact, std::span<const float> values,
                std::span<const float> errors, const Options& options) {
  const detail::FloatEnvironmentGuard program_environment;
  Prepared p;
  p.given = std::min(exact.size(), values.size());
  const std::size_t n = samples_used(p.given, options);
  exact = exact.first(n);
  values = values.first(n);
  errors = errors.first(std::min(errors.size(), n));
  const bool distinct =
      n > 1 && std::any_of(exact.begin(), exact.end(), [&](double t) { return t != exact[0]; });

  Floats negated(options.magnitudes ? n : 0);
  values = light(values, options.magnitudes, negated);
  Floats rounded(n);
  const std::span<float> times = rounded.span();
  if (options.epoch.kind == Epoch::Kind::given) p.epoch = options.epoch.value;
  take_off(exact, p.epoch, times);
  detail::RoadState state;
  Result ordered = order(times, values, options, state, p.resolution);
  if (options.epoch.kind == Epoch::Kind::automatic &&
      (p.resolution == TimeResolution::lost ||
       (p.resolution == TimeResolution::collapsed && distinct))) {
    p.epoch = exact[0];
    take_off(exact, p.epoch, times);
    ordered = order(times, values, options, state, p.resolution);
  }
  p.collapsed_distinct = p.resolution == TimeResolution::collapsed && distinct;
  return estimate_samples(times, values, errors, options, p, state, ordered);
}

const char* method_name(Method method) { return method == Method::fit ? "fit" : "nets"; }

const char* model_name(Model model) {
  switch (model) {
    case Model::none:
      return "none";
    case Model::trapezoid:
      return "trapezoid";
    case Model::two_sided:
      return "two_sided";
    case Model::skewed:
      return "skewed";
    case Model::pulse:
      return "pulse";
    case Model::gaussian:
      return "gaussian";
    case Model::power:
      return "power";
    case Model::lopsided:
      return "lopsided";
  }
  return "";
}

const char* version() { return QUER4_VERSION; }

}  // namespace quer4
