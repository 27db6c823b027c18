// One series through the estimator, as quer4-batch and the Python module see
// it: the epoch taken off the times and put back on To, and the warnings that
// point at a result the user may not have wanted.  Warnings never change a
// number.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "quer4/quer4.h"

namespace batch {

// Short names, as they appear in the warnings column (README, manual page).
enum Warning : std::uint32_t {
  samples_beyond_512 = 1u << 0,  // the data held more samples than max_samples
  time_precision = 1u << 1,      // single precision loses the times' resolution
  polarity_doubtful = 1u << 2,   // the polarity rule may have sought the wrong extremum
  to_at_edge = 1u << 3,          // To lies within two grid steps of an end of the data
  fit_failed = 1u << 4,          // a fit was asked for, but To is the nets'
};
inline constexpr Warning all_warnings[] = {samples_beyond_512, time_precision, polarity_doubtful,
                                           to_at_edge, fit_failed};
const char* warning_name(Warning w);
// The names of the set bits in the order above, joined by separator.
std::string warning_names(std::uint32_t warnings, char separator);
// One sentence for a person: what the warning means and what to do.
const char* warning_advice(Warning w);

// The thresholds of the warnings (their measured false alarms are in bench/).
// time_precision: the spacing of floats at the largest |time| exceeds this
// fraction of the median positive spacing of the samples' times.
inline constexpr double time_precision_fraction = 1.0 / 20.0;
// polarity_doubtful: To lies further than this fraction of the time span from
// the middle of the data.
inline constexpr double polarity_off_centre = 0.3;
// to_at_edge: To lies within this many grid steps of the first or last time.
inline constexpr double edge_steps = 2.0;

struct Epoch {
  enum class Kind { none, automatic, given };
  Kind kind = Kind::none;
  double value = 0.0;  // for given
};

// The epoch to take off the times: 0 for none, the first time (in the order
// given) for automatic.
double epoch_of(const Epoch& epoch, std::span<const double> times);

// times[i] = fl(exact[i] - epoch): the epoch taken off in double precision,
// then the one rounding to single.  times must be as long as exact.
void round_times(std::span<const double> exact, double epoch, std::span<float> times);

struct Analysis {
  quer4::Result result;
  double epoch = 0.0;      // taken off the times, put back on To
  bool has_epoch = false;  // an epoch other than none was asked for
  // To in the units of the data: result.to, plus the epoch in double precision.
  double to = 0.0;
  std::uint32_t warnings = 0;
};

// Estimates the series whose times have had the epoch taken off and were
// rounded to single precision.  times and values hold the samples read (the
// estimate uses all, or the first options.max_samples); samples_given counts
// all the data held.
Analysis analyse(std::span<const float> times, std::span<const float> values, int samples_given,
                 const quer4::Options& options, double epoch, bool has_epoch);
// The same with one error per value (empty: none), which the fit weighs by.
Analysis analyse(std::span<const float> times, std::span<const float> values,
                 std::span<const float> errors, int samples_given, const quer4::Options& options,
                 double epoch, bool has_epoch);

// The warnings' tests, on their own (analyse() applies them).
bool times_lose_precision(std::span<const float> times);
bool polarity_is_doubtful(const quer4::Result& r);
bool to_is_at_edge(const quer4::Result& r);

// The name of a status for the status column: "ok", "no_samples", ...
const char* status_name(quer4::Status s);
// A sentence for the message column.
const char* status_message(quer4::Status s);

}  // namespace batch
