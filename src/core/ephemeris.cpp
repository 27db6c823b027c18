// Every extremum of a long series: the windows of an ephemeris over the
// series, each estimated as a series of its own.
#include "core/ephemeris.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

#include "core/ephemeris_fold.h"
#include "quer4/quer4.h"

namespace quer4::detail {

namespace {

// More windows than this are taken for a mistaken period.
constexpr double max_cycles = 1e7;
// Beyond this cycle number, or where double precision no longer places a
// predicted time to this share of the period, the cycles cannot be counted.
constexpr double max_cycle_number = 0x1p48;
constexpr double least_period_share = 0x1p-4;

void check(const Ephemeris& e) {
  if (!(std::isfinite(e.period) && e.period > 0)) {
    throw std::invalid_argument("the period must be finite and positive");
  }
  if (!std::isfinite(e.t0) || !std::isfinite(e.phase)) {
    throw std::invalid_argument("t0 and phase must be finite");
  }
  if (!(std::isfinite(e.window) && e.window >= 0)) {
    throw std::invalid_argument("the window must be finite and positive (or 0: the default)");
  }
}

// The extremum sought, as the values show it: of magnitudes, the faintest
// light is the largest value.
Extremum sought_in_values(const Options& o) {
  if (!o.magnitudes || o.extremum == Extremum::automatic) return o.extremum;
  return o.extremum == Extremum::minimum ? Extremum::maximum : Extremum::minimum;
}

double predicted_time(const Ephemeris& e, std::int64_t cycle) {
  return e.t0 + (double(cycle) + e.phase) * e.period;
}

// The widest a stretch without samples may be, overlapping [from, to]
// (the whole of it counted when it overlaps by more).
bool stretch_too_wide(std::span<const double> times, double from, double to, double widest) {
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (std::min(times[i], to) - std::max(times[i - 1], from) > widest) return true;
  }
  return false;
}

// Whether the window's samples (times) cover the extremum's span.
Coverage coverage_of(const CyclePlan& plan, double predicted, std::span<const double> times) {
  if (times.empty()) return Coverage::empty;
  if (times.size() < std::size_t{min_window_samples}) return Coverage::too_few;
  const double from = predicted - plan.span_before, to = predicted + plan.span_after;
  const double steps = 2.0 * plan.sampling;
  if (times.front() > from + 0.75 * steps || times.back() < to - 0.75 * steps) {
    return Coverage::side_missing;
  }
  const double before = plan.span_before - plan.core_before;
  const double after = plan.span_after - plan.core_after;
  if ((before > 0 && stretch_too_wide(times, from, predicted - plan.core_before,
                                      std::max(side_gap_fraction * before, steps))) ||
      (after > 0 && stretch_too_wide(times, predicted + plan.core_after, to,
                                     std::max(side_gap_fraction * after, steps)))) {
    return Coverage::side_gap;
  }
  if (stretch_too_wide(times, from, to, std::max(gap_fraction * (to - from), steps))) {
    return Coverage::gap_inside;
  }
  return Coverage::whole;
}

}  // namespace

CyclePlan plan_cycles(std::span<const double> times, std::span<const float> values,
                      std::span<const float> errors, const Ephemeris& ephemeris,
                      const Options& options) {
  check(ephemeris);
  const std::size_t n = std::min(times.size(), values.size());
  if (!errors.empty() && errors.size() < n) {
    throw std::invalid_argument("errors must be empty or as many as the samples");
  }
  std::vector<std::size_t> order;
  order.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(times[i]) && std::isfinite(values[i])) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });

  CyclePlan plan;
  plan.ephemeris = ephemeris;
  plan.times.reserve(order.size());
  plan.values.reserve(order.size());
  for (const std::size_t i : order) {
    plan.times.push_back(times[i]);
    plan.values.push_back(values[i]);
    if (!errors.empty()) plan.errors.push_back(errors[i]);
  }
  if (plan.ephemeris.window == 0) {
    plan.ephemeris.window =
        detail::default_window(plan.times, plan.values, plan.ephemeris, sought_in_values(options));
  }
  if (plan.times.empty()) return plan;

  // The span each window must cover (see Coverage).
  const double half_window = 0.5 * plan.ephemeris.window;
  const detail::FoldedExtremum fold =
      detail::fold_extremum(plan.times, plan.values, plan.ephemeris, sought_in_values(options));
  const auto in_window = [&](double periods) {
    return std::min(periods * ephemeris.period, half_window);
  };
  plan.span_before = fold.seen ? in_window(fold.before) : 0.5 * half_window;
  plan.span_after = fold.seen ? in_window(fold.after) : 0.5 * half_window;
  plan.core_before = fold.seen ? in_window(fold.core_before) : plan.span_before;
  plan.core_after = fold.seen ? in_window(fold.core_after) : plan.span_after;
  plan.sampling = detail::median_spacing(plan.times);

  // The cycles whose predicted time lies within the span of the data.
  const double first_time = plan.times.front(), last_time = plan.times.back();
  const Ephemeris& e = plan.ephemeris;
  const double from = std::ceil((first_time - e.t0) / e.period - e.phase);
  const double to = std::floor((last_time - e.t0) / e.period - e.phase);
  const double reach = std::max({std::fabs(e.t0), std::fabs(first_time), std::fabs(last_time)});
  const double spacing = std::nextafter(reach, INFINITY) - reach;
  if (!(std::fabs(from) <= max_cycle_number && std::fabs(to) <= max_cycle_number &&
        spacing <= least_period_share * e.period)) {
    throw std::invalid_argument(
        "the cycles lie too far from T0 (or the phase is too large) to be placed in double "
        "precision: are T0 and the period in the file's time unit?");
  }
  if (!(to - from < max_cycles)) {
    throw std::invalid_argument("more than ten million cycles: is the period right?");
  }
  auto first = static_cast<std::int64_t>(from), last = static_cast<std::int64_t>(to);
  // The rounding of the division may put a cycle on the wrong side of an end.
  while (predicted_time(e, first) < first_time) ++first;
  while (predicted_time(e, first - 1) >= first_time) --first;
  while (predicted_time(e, last) > last_time) --last;
  while (predicted_time(e, last + 1) <= last_time) ++last;

  const double half = 0.5 * e.window;
  for (std::int64_t cycle = first; cycle <= last; ++cycle) {
    const double predicted = predicted_time(e, cycle);
    const auto begin = std::lower_bound(plan.times.begin(), plan.times.end(), predicted - half);
    const auto end = std::upper_bound(begin, plan.times.end(), predicted + half);
    plan.windows.push_back({cycle, predicted, static_cast<std::size_t>(begin - plan.times.begin()),
                            static_cast<std::size_t>(end - begin)});
  }
  return plan;
}

CycleResult estimate_cycle(const CyclePlan& plan, std::size_t window, const Options& options) {
  const CyclePlan::Window& w = plan.windows.at(window);
  CycleResult c;
  c.cycle = w.cycle;
  c.predicted = w.predicted;
  c.ephemeris = plan.ephemeris;
  c.samples = static_cast<int>(w.count);
  c.to_time = c.o_c = NAN;

  const std::span<const double> times(plan.times.data() + w.first, w.count);
  c.coverage = coverage_of(plan, w.predicted, times);
  if (c.coverage != Coverage::whole) {
    c.result.status = Status::gap;
    c.result.code = static_cast<int>(Status::gap);
    c.result.samples_given = c.samples;
    return c;
  }

  // The predicted time is the epoch: taken off in double before the one
  // rounding to single, and To put back in double.  Every sample of the
  // window is used, and the errors (if any) weight the fit.
  Options window_options = options;
  window_options.epoch = {Epoch::Kind::given, w.predicted};
  window_options.max_samples = 0;
  const std::span<const float> errors =
      plan.errors.empty() ? std::span<const float>()
                          : std::span<const float>(plan.errors.data() + w.first, w.count);
  c.result = estimate(times, std::span<const float>(plan.values.data() + w.first, w.count), errors,
                      window_options);
  if (c.result.status == Status::ok) {
    c.to_time = c.result.to_time;
    c.o_c = c.to_time - w.predicted;
  }
  return c;
}

std::vector<CycleResult> extrema(std::span<const double> times, std::span<const float> values,
                                 std::span<const float> errors, const Ephemeris& ephemeris,
                                 const Options& options) {
  const CyclePlan plan = detail::plan_cycles(times, values, errors, ephemeris, options);
  std::vector<CycleResult> results;
  results.reserve(plan.windows.size());
  for (std::size_t i = 0; i < plan.windows.size(); ++i) {
    results.push_back(detail::estimate_cycle(plan, i, options));
  }
  return results;
}

}  // namespace quer4::detail
