// The library's one call: the road over call-local state, in the program's
// floating-point environment whatever the caller's.
#include <algorithm>

#include "core/fit.h"
#include "core/float_environment.h"
#include "core/road.h"
#include "core/timing_error.h"
#include "quer4/quer4.h"

namespace quer4 {

Result estimate(std::span<const float> times, std::span<const float> values,
                const Options& options) {
  return estimate(times, values, {}, options);
}

Result estimate(std::span<const float> times, std::span<const float> values,
                std::span<const float> errors, const Options& options) {
  const detail::FloatEnvironmentGuard program_environment;
  detail::RoadState state;
  Result r = detail::run_road(times, values, options, state);
  // The samples used: all, or the first Options::max_samples.
  const auto used = static_cast<std::size_t>(r.samples_used);
  times = times.first(used);
  values = values.first(used);
  errors = errors.first(std::min(errors.size(), used));
  if (r.status == Status::ok && options.method == Method::fit &&
      !detail::apply_fit(times, values, errors, options, r)) {
    r.fit_failed = true;
  }
  if (r.status == Status::ok && options.timing_error && r.method == Method::nets) {
    Options nets = options;
    nets.method = Method::nets;
    r.timing_error = detail::estimate_timing_error(times, values, nets, r);
  }
  return r;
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
  }
  return "";
}

const char* version() { return QUER4_VERSION; }

}  // namespace quer4
