// quer4: the time of extremum of a randomly sampled noisy time series, and its
// error, from a HAM signal recognition net and an extremum-finding net.
//
//   quer4::Result r = quer4::estimate(times, values, {.k = 0.4f});
//   if (r.status == quer4::Status::ok) use(r.to, r.e_to);
//
// estimate() is reentrant: it keeps no state between calls, and any number of
// threads may call it at once.  It uses every sample given (or the first
// Options::max_samples).  Up to 512 samples it allocates nothing; beyond, it
// allocates working storage for the samples and their ordering, about 48
// bytes a sample, for the call.  Its results do not depend on the caller's
// floating-point environment: each call runs with every exception masked
// (conditions come back as a Status, never as SIGFPE), round to nearest and
// the x87 unit at extended precision, and gives the caller's environment back
// as it found it, control words and flags alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quer4 {

// The samples the program quer4 reads at most, and the most the estimate
// holds without allocating.
inline constexpr int max_samples = 512;
// The recognized signal has one point per sample, at least 50 and at most 100.
inline constexpr int min_grid = 50;
inline constexpr int max_grid = 100;

// How To is found.
enum class Method {
  nets,  // the two nets (the program's To, bit for bit)
  fit,   // the extremum of a least-squares model of the series' own shape,
         // fitted to every sample and started from the nets' To
};

// The shape model a fit chose; none when To is the nets'.
enum class Model {
  none,
  trapezoid,  // a flat-bottomed eclipse (V-shaped when the bottom has no length)
  two_sided,  // two half-Gaussians of their own widths meeting at the extremum
  skewed,     // a Gaussian in a logarithmically stretched time (fast rise, slow decay)
  pulse,      // a pulse that rises from nothing and decays exponentially
  gaussian,   // a symmetric Gaussian
  power,      // two_sided with a free sharpness, from a cusp to a flat bottom
  lopsided,   // a trapezoid whose ingress and egress differ in length
};

// "nets", "fit"; "none", "trapezoid", "two_sided", "skewed",
// "pulse", "gaussian", "power", "lopsided".
const char* method_name(Method method);
const char* model_name(Model model);

// Which extremum is sought.
enum class Extremum {
  automatic,  // a minimum, unless the middle of the series lies high: then a maximum
  minimum,
  maximum,
};

// Where the times are counted from.  The epoch is taken off every time in
// double precision before the one rounding to single precision that the nets
// work in, and put back on To (Result::to_time).
struct Epoch {
  enum class Kind {
    none,       // the times as they are, rounded to single precision (the program's)
    automatic,  // the first time given, where single precision would lose the times'
                // resolution (the time_precision warning's test, or distinct times
                // that would all round to one); elsewhere none
    given,      // value
  };
  Kind kind = Kind::automatic;
  double value = 0.0;  // for given
};

struct Options {
  float k = 0.4f;  // the memory parameter: small k smooths hard, 1 lets the input through
  Extremum extremum = Extremum::automatic;
  // Also estimate the uncertainty of To by re-estimating the series (costs
  // up to 26 further estimates).
  bool timing_error = false;
  Method method = Method::nets;
  // 0: every sample; else only the first max_samples, in the order given
  // (512 gives the program quer4's bits).
  int max_samples = 0;
  Epoch epoch = {};
  // The values are magnitudes: smaller is brighter.  The extremum sought then
  // refers to the light: minimum is the faintest point, the largest number.
  bool magnitudes = false;
};

// A series without a defined result.  The value is the code the program
// quer4 reports for it.
enum class Status {
  ok = 0,
  no_samples = 2001,       // nothing to estimate
  no_time_span = 2002,     // fewer than two distinct times
  constant_signal = 2003,  // all values equal on the grid
  arithmetic = 2004,       // floating-point overflow, invalid operation or division by zero
  no_extremum = 2005,      // no interior point of the recognized signal at or below its lower end
  // A cycle's window of extrema() holds no samples, too few, or a gap that
  // takes away part of it (see Coverage).  The program quer4 never
  // reports it.
  gap = 2100,
};

// The name of a status ("ok", "no_samples", ...) and a sentence for a person.
const char* status_name(Status status);
const char* status_message(Status status);

// Conditions of a result that its user may not have wanted.  They never
// change a number.
enum Warning : std::uint32_t {
  samples_beyond_max = 1u << 0,  // more samples were given than Options::max_samples
  time_precision = 1u << 1,      // single precision loses the resolution of the times used
  polarity_doubtful = 1u << 2,   // the polarity rule may have sought the wrong extremum
  to_at_edge = 1u << 3,          // To lies within two grid steps of an end of the data
  fit_failed = 1u << 4,          // a fit was asked for, but To is the nets' (Result::fit_failed)
};
inline constexpr Warning all_warnings[] = {samples_beyond_max, time_precision, polarity_doubtful,
                                           to_at_edge, fit_failed};
// Its short name ("time_precision") and one sentence on what to do.
const char* warning_name(Warning warning);
const char* warning_advice(Warning warning);

// Where on the road a condition arose.
enum class Stage {
  none,         // no condition
  preparation,  // time ordering, resampling, normalisation and polarity
  ham,          // the signal recognition net
  extremum,     // the extremum-finding net and the restoration
};

struct Result {
  Status status = Status::ok;
  int code = 0;  // 0, or the value of status
  Stage stage = Stage::none;

  float to = 0.0f;    // time of extremum, in the units of the times, less the epoch
  float e_to = 0.0f;  // half the rms of what the net smoothed away, times the time span
  // One standard deviation of To, when Options::timing_error asked for it
  // (else NaN).
  float timing_error = 0.0f;
  bool flipped = false;     // a maximum was sought (of the light, for magnitudes)
  bool magnitudes = false;  // Options::magnitudes: values and signal are magnitudes

  double epoch = 0.0;          // taken off the times
  double to_time = 0.0;        // To in the caller's own times: to plus the epoch, in double
  std::uint32_t warnings = 0;  // Warning flags

  // How To was found.  When a fit was asked for but failed or was not to be
  // trusted, method is nets, model none and fit_failed is set: To and the
  // timing error are the nets'.  e_to is always the nets'.
  Method method = Method::nets;
  Model model = Model::none;
  bool fit_failed = false;  // a fit was asked for and To fell back to the nets'
  bool sloped = false;      // the model's baseline is a straight line, not a constant

  int samples_given = 0;
  int samples_used = 0;  // all, or at most Options::max_samples
  int grid = 0;          // points of the recognized signal

  // The sizes of the two nets.
  int ham_input_neurons = 0;
  int ham_output_neurons = 0;
  int extremum_input_neurons = 0;
  int extremum_hidden_neurons = 0;
  int extremum_output_neurons = 0;
  int extremum_synapses = 0;

  float residual_entropy = 0.0f;

  // The recognized signal, elements 0 .. grid - 1: grid times (less the
  // epoch) and values in the units and the sign of the input.
  std::array<float, max_grid> signal_times{};
  std::array<float, max_grid> signal_values{};
};

// Estimates the time of extremum of the samples (times[i], values[i]), in any
// order.  Both spans must have the same length; a longer one is cut to the
// shorter.
Result estimate(std::span<const float> times, std::span<const float> values,
                const Options& options = {});
// The same, with one standard deviation per value in errors (empty: none):
// Method::fit weighs each sample by 1 / error^2 and leaves out those whose
// error is not finite and above zero; the nets ignore them.  errors, when
// not empty, are as long as the values (the fit leaves out samples beyond
// a shorter errors).
Result estimate(std::span<const float> times, std::span<const float> values,
                std::span<const float> errors, const Options& options);

// The same for times in double precision, such as Julian dates: the epoch is
// taken off before they are rounded.  errors, one standard deviation a value
// (or empty), weight the fit; the nets do not use them.
Result estimate(std::span<const double> times, std::span<const float> values,
                std::span<const float> errors, const Options& options = {});

// ---- Every extremum of a long series ----------------------------------------
//
// The extremum of cycle E is predicted at T0 + (E + phase) * period.  Each
// cycle whose predicted time lies within the span of the data gets a window
// of the series, centred on its predicted time, and that window is estimated
// as a series of its own.  The window's times have the predicted time taken
// off in double precision before their one rounding to single, so To keeps
// its precision at any epoch (Julian days included).

struct Ephemeris {
  double t0 = 0.0;      // the extremum of cycle 0, in the units of the times
  double period = 0.0;  // > 0, in the units of the times
  double phase = 0.0;   // 0 for primaries, 0.5 for secondaries
  double window = 0.0;  // the width of each window; 0: default_window()
};

// Whether a window shows the whole extremum.  The series, folded on the
// ephemeris, shows the extremum's shape: its span runs from the predicted
// time out to where the fold has come back to within side_level of the
// extremum's depth from the median level, and its sides lie between that and
// where the fold is still within core_level of the depth (an eclipse's
// ingress and egress), before and after the predicted time; the span is cut
// at the window's edges.  Without a visible extremum in the fold, the span is
// the window's middle half, with no sides.  A window is whole when
//   - it holds at least min_window_samples samples;
//   - its samples reach both ends of the span, to within 1.5 sampling steps
//     (the median spacing of the series' times);
//   - no stretch without samples takes away more than side_gap_fraction of
//     either side (or more than two sampling steps, whichever is more);
//   - and no stretch without samples inside the span is wider than
//     gap_fraction of it (or two sampling steps).
// Else the window has the status gap, and no To: a side of the extremum, or
// its bottom, is missing.
inline constexpr int min_window_samples = 5;
inline constexpr double side_level = 0.1;
inline constexpr double core_level = 0.9;
inline constexpr double side_gap_fraction = 0.5;
inline constexpr double gap_fraction = 0.25;

enum class Coverage {
  whole,
  empty,         // no samples in the window
  too_few,       // fewer than min_window_samples
  side_missing,  // the samples do not reach an end of the extremum's span
  side_gap,      // a stretch without samples takes away part of a side
  gap_inside,    // a wide stretch without samples inside the span
};
// A sentence for a person, e.g. "no samples in the window".
const char* coverage_message(Coverage c);

struct CycleResult {
  std::int64_t cycle = 0;
  double predicted = 0.0;  // T0 + (cycle + phase) * period
  Ephemeris ephemeris;     // as used: window is the width of every window
  int samples = 0;         // samples in the window
  Coverage coverage = Coverage::whole;
  // The window's estimate, with predicted as its epoch; status gap when the
  // window is not whole (then nothing else in it is set).
  Result result;
  double to_time = 0.0;  // To in the caller's times: result.to_time (NaN unless ok)
  double o_c = 0.0;      // to_time - predicted, observed minus computed (NaN unless ok)
};

// Every cycle from the first to the last whose predicted time lies within the
// span of the data, in cycle order; times in any order, errors empty or one
// per sample.  Throws std::invalid_argument unless the period is finite and
// positive and t0, phase and window are finite (window >= 0), and where the
// cycles cannot be placed in double precision (cycle numbers beyond 2^48, or
// times where doubles lie more than 1/16 of a period apart).  Samples with a
// non-finite time or value are left out.
std::vector<CycleResult> extrema(std::span<const double> times, std::span<const float> values,
                                 std::span<const float> errors, const Ephemeris& ephemeris,
                                 const Options& options = {});

// The same in two steps, so that a caller can estimate the windows in
// parallel: plan_cycles() sorts the samples and finds the windows once,
// estimate_cycle() estimates one of them (any number of threads at once).
struct CyclePlan {
  Ephemeris ephemeris;        // window resolved
  std::vector<double> times;  // the samples, in time order
  std::vector<float> values;
  std::vector<float> errors;  // empty, or one per sample
  struct Window {
    std::int64_t cycle;
    double predicted;
    std::size_t first, count;  // the samples in [predicted - W/2, predicted + W/2]
  };
  std::vector<Window> windows;
  // The extremum's span before and after its predicted time, and its
  // core, within which the sides begin (see Coverage); no sides when the
  // cores equal the span.
  double span_before = 0.0, span_after = 0.0;
  double core_before = 0.0, core_after = 0.0;
  double sampling = 0.0;  // the median spacing of the times
};
CyclePlan plan_cycles(std::span<const double> times, std::span<const float> values,
                      std::span<const float> errors, const Ephemeris& ephemeris,
                      const Options& options = {});
CycleResult estimate_cycle(const CyclePlan& plan, std::size_t window, const Options& options = {});

// The window's width when Ephemeris::window is 0, derived from the data: the
// series folded on the ephemeris, the median of each phase bin, and three
// times the width of the extremum at half its depth below (or above) the
// median level, so that the extremum fills about the middle third of its
// window with as much baseline on each side; at most one period (a sinusoid
// gets one period, from maximum to maximum), and half a period when the fold
// shows no extremum at the predicted phase.  times in time order.
double default_window(std::span<const double> times, std::span<const float> values,
                      const Ephemeris& ephemeris, Extremum extremum);

// The weighted least-squares line through the times To = t0 + (E + phase) *
// period of the results with status ok.
struct EphemerisFit {
  bool ok = false;                    // at least two times
  int n = 0;                          // times used
  double t0 = 0.0, period = 0.0;      // the refined ephemeris (phase as given)
  double e_t0 = 0.0, e_period = 0.0;  // their standard errors
  double covariance = 0.0;            // of t0 and period
  // The residuals' chi-squared over n - 2: near 1 when the timing errors are
  // realistic (NaN for n = 2).
  double chi2_dof = 0.0;
  // Weighted by 1 / timing_error^2 when every time has a finite positive
  // timing error; else unweighted, the errors then scaled by the residuals.
  bool weighted = false;
};
EphemerisFit fit_ephemeris(std::span<const CycleResult> results);

// The measures the nets' timing error is read off, for its calibration on
// synthetic series (study/calibrate.py fits the nets to them).
inline constexpr int timing_feature_count = 39;
struct TimingErrorMeasures {
  float to = 0.0f;                                   // To of the estimate with these options
  float span = 0.0f;                                 // the time span of the samples used
  std::array<float, timing_feature_count> values{};  // in the calibration's order
};

// Estimates the series and measures it as the timing error does; false when
// the estimate has no result, or the series no interior sample to measure its
// noise on, or fewer than two of its bootstrap series had a result.
bool timing_error_measures(std::span<const float> times, std::span<const float> values,
                           const Options& options, TimingErrorMeasures& measures);

// The measures the fit's timing error is read off, for its calibration on
// synthetic series (study/calibrate_fit.py fits its map to them).
inline constexpr int fit_error_feature_count = 25;
struct FitErrorMeasures {
  float to = 0.0f;            // the fit's To
  float timing_error = 0.0f;  // the fit's timing error, as estimate() gives it
  double span = 0.0;          // the time span of the samples
  double raw_error = 0.0;     // the error's parts combined, before the calibration's factor
  Model model = Model::none;
  bool sloped = false;
  std::array<double, fit_error_feature_count> values{};  // in the calibration's order
};

// Fits the series as Method::fit does (every sample, the times as given,
// no epoch) and measures the fit as its timing error does; false when the
// estimate has no result or the fit fell back to the nets.
bool fit_error_measures(std::span<const float> times, std::span<const float> values,
                        const Options& options, FitErrorMeasures& measures);

// The release, e.g. "1.0".
const char* version();

}  // namespace quer4
