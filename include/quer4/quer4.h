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
#include <span>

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
};

// "nets", "fit"; "none", "trapezoid", "two_sided", "skewed".
const char* method_name(Method method);
const char* model_name(Model model);

// Which extremum is sought.
enum class Extremum {
  automatic,  // a minimum, unless the middle of the series lies high: then a maximum
  minimum,
  maximum,
};

struct Options {
  float k = 0.4f;  // the memory parameter: small k smooths hard, 1 lets the input through
  Extremum extremum = Extremum::automatic;
  // Also estimate the uncertainty of To by re-estimating the series (costs
  // up to 64 further estimates).
  bool timing_error = false;
  Method method = Method::nets;
  // 0: every sample; else only the first max_samples, in the order given
  // (512 gives the program quer4's bits).
  int max_samples = 0;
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
};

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

  float to = 0.0f;    // time of extremum, in the units of the times
  float e_to = 0.0f;  // half the rms of what the net smoothed away, times the time span
  // One standard deviation of To, when Options::timing_error asked for it
  // (else NaN).
  float timing_error = 0.0f;
  bool flipped = false;  // a maximum was sought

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

  // The recognized signal, elements 0 .. grid - 1: grid times and values in
  // the units and the sign of the input.
  std::array<float, max_grid> signal_times{};
  std::array<float, max_grid> signal_values{};
};

// Estimates the time of extremum of the samples (times[i], values[i]), in any
// order.  Both spans must have the same length; a longer one is cut to the
// shorter.
Result estimate(std::span<const float> times, std::span<const float> values,
                const Options& options = {});

// The release, e.g. "1.0".
const char* version();

}  // namespace quer4
