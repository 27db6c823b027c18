// The names of statuses and warnings, and the warnings' tests on a result.
#include "core/warnings.h"

#include <algorithm>
#include <cmath>

namespace quer4 {

// Gives the fixed strings for statuses and warnings, and decides from a finished result whether
// two of the warnings apply. The text functions are switches that return string literals, so a
// caller never frees them. The two tests only read the result, and answer false unless its status
// is ok and its grid has at least two points, as the ends and the grid step mean nothing
// otherwise.
const char* status_name(Status s) {
  switch (s) {
    case Status::ok:
      return "ok";
    case Status::no_samples:
      return "no_samples";
    case Status::no_time_span:
      return "no_time_span";
    case Status::constant_signal:
      return "constant_signal";
    case Status::arithmetic:
      return "arithmetic";
    case Status::no_extremum:
      return "no_extremum";
    case Status::gap:
      return "gap";
  }
  // Without a default case above, a compiler that checks switches over enums can point out a
  // status left without a name.
  return "";
}

const char* status_message(Status s) {
  switch (s) {
    case Status::ok:
      return "";
    case Status::no_samples:
      return "no samples";
    case Status::no_time_span:
      return "the samples span no time: at least two distinct times are needed";
    case Status::constant_signal:
      return "the signal is constant: no extremum to find";
    case Status::arithmetic:
      return "floating-point overflow or invalid operation on the data";
    case Status::no_extremum:
      return "no extremum found: no interior point of the recognized signal lies at or below "
             "its lower end (at or above its higher end, for a maximum): the extremum may lie "
             "outside the data";
    case Status::gap:
      return "the window is not whole: too few samples, or a gap takes away part of it";
  }
  return "";
}

const char* warning_name(Warning w) {
  switch (w) {
    case samples_beyond_max:
      return "samples_beyond_max";
    case time_precision:
      return "time_precision";
    case polarity_doubtful:
      return "polarity_doubtful";
    case to_at_edge:
      return "to_at_edge";
    case fit_failed:
      return "fit_failed";
  }
  return "";
}

const char* warning_advice(Warning w) {
  switch (w) {
    case samples_beyond_max:
      return "samples beyond the maximum asked for were not used";
    case time_precision:
      return "the times lose precision in single precision; leave the epoch automatic or give "
             "one near the times";
    case polarity_doubtful:
      return "the polarity rule's choice is doubtful; ask for the minimum or the maximum";
    case to_at_edge:
      return "To lies at the edge of the data; the extremum may lie outside it";
    case fit_failed:
      return "no shape model could be fitted and trusted; To is the nets'";
  }
  return "";
}

namespace detail {

bool polarity_is_doubtful(const Result& r) {
  const int n = r.grid;
  if (r.status != Status::ok || n < 2) return false;
  const float* s = r.signal_values.data();
  const float lowest = *std::min_element(s, s + n);
  const float highest = *std::max_element(s, s + n);
  // How far each kind of extremum reaches beyond the nearer end of the data.
  const double dip = double(std::min(s[0], s[n - 1])) - double(lowest);
  // Neither reach is negative, as the ends are among the points searched. With ends 10 and 9,
  // lowest 4 and highest 11, dip is 9 - 4 = 5 and peak 11 - 10 = 1.
  const double peak = double(highest) - double(std::max(s[0], s[n - 1]));
  const double sought = r.flipped ? peak : dip;
  const double other = r.flipped ? dip : peak;
  // Equal reaches pass on to the test of To's place.
  if (other > sought) return true;
  const double first = r.signal_times[0];
  const double last = r.signal_times[static_cast<std::size_t>(n - 1)];
  // For times 0 to 10 the limit is 3 from the middle at 5: a To of 1.5 is doubtful, one of 2.5 is
  // not.
  return std::fabs(double(r.to) - 0.5 * (first + last)) > polarity_off_centre * (last - first);
}

bool to_is_at_edge(const Result& r) {
  const int n = r.grid;
  if (r.status != Status::ok || n < 2) return false;
  const double first = r.signal_times[0];
  const double last = r.signal_times[static_cast<std::size_t>(n - 1)];
  // n points make n - 1 steps: 101 points over 0 to 10 give near = 2 * 0.1 = 0.2.
  const double near = edge_steps * (last - first) / (n - 1);
  // The differences are signed, so a To outside the data counts as at the edge too.
  return double(r.to) - first <= near || last - double(r.to) <= near;
}

}  // namespace detail

}  // namespace quer4
