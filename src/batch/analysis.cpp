/*
 * Runs the library's estimate on one series, puts the epoch back on To and works out which
 * warnings the result deserves. A caller picks the epoch with epoch_of, takes it off with
 * round_times, and hands the floats and that same epoch to analyse. The warnings are bits gathered
 * in one mask; the polarity and edge tests read the recognized signal and so apply only to an ok
 * result, while the tests on sample counts and time precision run for failures too. The remaining
 * functions turn those bits and the statuses into text.
 */
#include "batch/analysis.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "extended.h"

namespace batch {

// The switch has no default, so compilers can point out an enumerator without a case; the empty
// string is left for values outside the enum. The other text functions below work the same way.
const char* warning_name(Warning w) {
  switch (w) {
    case samples_beyond_512:
      return "samples_beyond_512";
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

// The texts quote command-line options, so renaming an option means changing them as well.
const char* warning_advice(Warning w) {
  switch (w) {
    case samples_beyond_512:
      return "samples beyond --max-samples were not used";
    case time_precision:
      return "the times lose precision in single precision; try --epoch auto";
    case polarity_doubtful:
      return "the polarity rule's choice is doubtful; give --extremum min or max";
    case to_at_edge:
      return "To lies at the edge of the data; the extremum may lie outside it";
    case fit_failed:
      return "no shape model could be fitted and trusted; To is the nets'";
  }
  return "";
}

// Walks all_warnings and not the bits, so the names come in that table's order and unknown bits
// are passed over. An empty mask gives an empty string.
std::string warning_names(std::uint32_t warnings, char separator) {
  std::string names;
  for (const Warning w : all_warnings) {
    if ((warnings & w) == 0) continue;
    if (!names.empty()) names += separator;
    names += warning_name(w);
  }
  return names;
}

double epoch_of(const Epoch& epoch, std::span<const double> times) {
  switch (epoch.kind) {
    case Epoch::Kind::none:
      return 0.0;
    case Epoch::Kind::automatic:
      // The first time as given, which need not be the smallest.
      return times.empty() ? 0.0 : times[0];
    case Epoch::Kind::given:
      return epoch.value;
  }
  return 0.0;
}

// Subtracts in double precision and rounds last. As a float 2450000.3 would become 2450000.25, but
// with an epoch of 2450000 taken off first about 0.3 is left, where floats lie far closer
// together. The span times must be at least as long as exact.
void round_times(std::span<const double> exact, double epoch, std::span<float> times) {
  for (std::size_t i = 0; i < exact.size(); ++i) times[i] = fl(ext(exact[i] - epoch));
}

namespace {

// Sorts the finite floats ascending (-0 before +0): an LSD radix sort of their
// bits, four passes of a byte, which for 512 of them costs a fraction of a
// comparison sort.
void sort_floats(float* v, std::size_t n) {
  // Fixed buffers, so n must not exceed quer4::max_samples; times_lose_precision sends longer
  // series to std::sort.
  std::array<std::uint32_t, quer4::max_samples> a, b;
  for (std::size_t i = 0; i < n; ++i) {
    const auto u = std::bit_cast<std::uint32_t>(v[i]);
    // Flipping all bits of a negative number puts larger magnitudes first, and setting the top bit
    // of the rest puts them after the negatives: -1 (BF800000) becomes 407FFFFF and 1 (3F800000)
    // becomes BF800000.
    a[i] = (u & 0x80000000u) != 0 ? ~u : u | 0x80000000u;  // ordered as unsigned
  }
  std::uint32_t* from = a.data();
  std::uint32_t* to = b.data();
  for (int shift = 0; shift < 32; shift += 8) {
    std::array<std::size_t, 257> start{};
    // Counting one slot up makes the running sum leave in start[d] the first place for digit d.
    // Digits 0, 0, 2 give the sums 0, 2, 2, 3, so digit 2 starts at place 2.
    for (std::size_t i = 0; i < n; ++i) ++start[((from[i] >> shift) & 0xFFu) + 1];
    for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    // Going front to back keeps keys with equal digits in order; otherwise a pass would undo the
    // ones before it.
    for (std::size_t i = 0; i < n; ++i) to[start[(from[i] >> shift) & 0xFFu]++] = from[i];
    std::swap(from, to);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t u = from[i];
    v[i] = std::bit_cast<float>((u & 0x80000000u) != 0 ? u & 0x7FFFFFFFu : ~u);
  }
}

}  // namespace

namespace {

bool sorted_times_lose_precision(const float* sorted, std::size_t n) {
  // In ascending order the largest magnitude is at one of the two ends. Floats are coarsest there,
  // so the spacing is taken at that value.
  const float largest = std::max(std::fabs(sorted[0]), std::fabs(sorted[n - 1]));
  const double spacing =
      double(std::nextafter(largest, std::numeric_limits<float>::infinity())) - double(largest);
  // The median positive gap m (the ((count - 1) / 2)-th smallest) has
  // m * fraction < spacing exactly when more than (count - 1) / 2 gaps do.
  std::size_t count = 0, below = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const double gap = double(sorted[i]) - double(sorted[i - 1]);
    // Repeated times are no gap and would pull the median to zero.
    if (gap <= 0) continue;
    ++count;
    if (time_precision_fraction * gap < spacing) ++below;
  }
  if (count == 0) return false;  // no time span: the estimate says so itself
  // The integer division picks the lower median: of 5 gaps more than 2 must be below, of 4 gaps
  // more than 1.
  return below > (count - 1) / 2;
}

}  // namespace

// Sorts a copy, as the times may come in any order. They must be finite, since neither sort copes
// with NaN.
bool times_lose_precision(std::span<const float> times) {
  const std::size_t n = times.size();
  if (n < 2) return false;
  if (n > std::size_t{quer4::max_samples}) {
    std::vector<float> sorted(times.begin(), times.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted_times_lose_precision(sorted.data(), n);
  }
  std::array<float, quer4::max_samples> sorted;
  std::copy_n(times.begin(), n, sorted.begin());
  sort_floats(sorted.data(), n);
  return sorted_times_lose_precision(sorted.data(), n);
}

bool polarity_is_doubtful(const quer4::Result& r) {
  const int n = r.grid;
  if (r.status != quer4::Status::ok || n < 2) return false;
  const float* s = r.signal_values.data();
  const float lowest = *std::min_element(s, s + n);
  const float highest = *std::max_element(s, s + n);
  // How far each kind of extremum reaches beyond the nearer end of the data.
  const double dip = double(std::min(s[0], s[n - 1])) - double(lowest);
  const double peak = double(highest) - double(std::max(s[0], s[n - 1]));
  // A flipped result sought a maximum. With ends 1.0 and 0.9, lowest 0.2 and highest 1.1, the dip
  // is 0.7 and the peak 0.1, so a flipped result is doubtful and an unflipped one passes on to the
  // next test.
  const double sought = r.flipped ? peak : dip;
  const double other = r.flipped ? dip : peak;
  if (other > sought) return true;
  const double first = r.signal_times[0];
  const double last = r.signal_times[static_cast<std::size_t>(n - 1)];
  // Also doubtful when To lies too far from the middle, as a share of the span. Both r.to and
  // signal_times are without the epoch here.
  return std::fabs(double(r.to) - 0.5 * (first + last)) > polarity_off_centre * (last - first);
}

bool to_is_at_edge(const quer4::Result& r) {
  const int n = r.grid;
  if (r.status != quer4::Status::ok || n < 2) return false;
  const double first = r.signal_times[0];
  const double last = r.signal_times[static_cast<std::size_t>(n - 1)];
  // The n grid points make n - 1 steps: 101 points over a span of 10 give steps of 0.1. The return
  // above for n < 2 keeps the divisor from being zero.
  const double near = edge_steps * (last - first) / (n - 1);
  return double(r.to) - first <= near || last - double(r.to) <= near;
}

Analysis analyse(std::span<const float> times, std::span<const float> values, int samples_given,
                 const quer4::Options& options, double epoch, bool has_epoch) {
  return analyse(times, values, {}, samples_given, options, epoch, has_epoch);
}

Analysis analyse(std::span<const float> times, std::span<const float> values,
                 std::span<const float> errors, int samples_given, const quer4::Options& options,
                 double epoch, bool has_epoch) {
  Analysis a;
  a.result = quer4::estimate(times, values, errors, options);
  // The caller may have cut the series already; the larger count keeps those samples in the
  // comparison with samples_used below.
  a.result.samples_given = std::max(a.result.samples_given, samples_given);
  a.epoch = epoch;
  a.has_epoch = has_epoch;
  a.to = double(a.result.to) + epoch;
  if (a.result.samples_given > a.result.samples_used) a.warnings |= samples_beyond_512;
  // Tests just the leading samples_used times, so unused samples cannot raise the warning.
  if (times_lose_precision(times.first(static_cast<std::size_t>(a.result.samples_used)))) {
    a.warnings |= time_precision;
  }
  if (a.result.status == quer4::Status::ok) {
    // An extremum the user named is not second-guessed.
    if (options.extremum == quer4::Extremum::automatic && polarity_is_doubtful(a.result)) {
      a.warnings |= polarity_doubtful;
    }
    if (to_is_at_edge(a.result)) a.warnings |= to_at_edge;
    if (a.result.fit_failed) a.warnings |= fit_failed;
  }
  return a;
}

const char* status_name(quer4::Status s) {
  switch (s) {
    case quer4::Status::ok:
      return "ok";
    case quer4::Status::no_samples:
      return "no_samples";
    case quer4::Status::no_time_span:
      return "no_time_span";
    case quer4::Status::constant_signal:
      return "constant_signal";
    case quer4::Status::arithmetic:
      return "arithmetic";
    case quer4::Status::no_extremum:
      return "no_extremum";
    case quer4::Status::gap:
      return "gap";
  }
  return "";
}

// Both ok and a value outside the enum give an empty text, so success has to be read from the
// status.
const char* status_message(quer4::Status s) {
  switch (s) {
    case quer4::Status::ok:
      return "";
    case quer4::Status::no_samples:
      return "no samples";
    case quer4::Status::no_time_span:
      return "the samples span no time: at least two distinct times are needed";
    case quer4::Status::constant_signal:
      return "the signal is constant: no extremum to find";
    case quer4::Status::arithmetic:
      return "floating-point overflow or invalid operation on the data";
    case quer4::Status::no_extremum:
      return "no extremum found: no interior point of the recognized signal lies at or below "
             "its lower end";
    case quer4::Status::gap:
      return "the window is not whole: too few samples, or a gap takes away part of it";
  }
  return "";
}

}  // namespace batch
