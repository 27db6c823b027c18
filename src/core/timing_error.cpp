// The timing error of To combines two parts in quadrature:
//
//   scatter   the standard deviation of To over 63 bootstrap series: the
//             recognized signal, at the sample times, plus local residuals
//             drawn with replacement;
//   bias      smoothing_shift_weight times the shift of To when the
//             recognized signal, taken as a series of its own, is estimated
//             again (one estimate).
//
// The local residual of a sample is its distance from the straight line
// through its two neighbours in time, scaled to the noise's own standard
// deviation: y(i) - w1 y(i-1) - w2 y(i+1) over sqrt(1 + w1^2 + w2^2).  Unlike
// the distance from the recognized signal, it does not hold what the
// smoothing took away from the dip itself, so a clean series does not look
// noisy.  The draws come from a fixed-seed generator: a series always gets
// the same timing error.
//
// Everything lives on the stack: a few arrays of max_samples reals.
#include "core/timing_error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "extended.h"

namespace quer4::detail {

namespace {

using Reals = std::array<float, max_samples>;

// splitmix64: small, fast, and the same sequence everywhere.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : state_(seed) {}
  // Uniform in 0 .. n - 1 (n >= 1), by the multiply-shift of the top 32 bits.
  int below(int n) {
    const std::uint64_t top = next() >> 32;
    return static_cast<int>((top * static_cast<std::uint64_t>(n)) >> 32);
  }

 private:
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

inline constexpr std::uint64_t seed = 0x71A5E4D0C0FFEE15ull;

// The recognized signal (ascending grid times) at time x, linearly between
// grid points and held at the ends.
float signal_at(const Result& base, float x) {
  const int g = base.grid;
  const auto& gt = base.signal_times;
  const auto& gy = base.signal_values;
  if (!(x > gt[0])) return gy[0];
  if (!(x < gt[static_cast<std::size_t>(g - 1)])) return gy[static_cast<std::size_t>(g - 1)];
  const auto* upper = std::upper_bound(gt.begin(), gt.begin() + g, x);
  const std::size_t j = static_cast<std::size_t>(upper - gt.begin());
  const ext span = ext(gt[j]) - gt[j - 1];
  if (span <= 0.0L) return gy[j];
  const ext w = (ext(x) - gt[j - 1]) / span;
  return fl(ext(gy[j - 1]) + w * (ext(gy[j]) - gy[j - 1]));
}

}  // namespace

float estimate_timing_error(std::span<const float> times, std::span<const float> values,
                            const Options& options, const Result& base) {
  Options again = options;
  again.timing_error = false;
  const int n = base.samples_used;
  if (n < 1 || base.grid < 2) return NAN;

  // The samples in time order (ties by their place in the input).
  std::array<int, max_samples> order;
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  std::sort(order.begin(), order.begin() + n, [&](int a, int b) {
    const float ta = times[static_cast<std::size_t>(a)];
    const float tb = times[static_cast<std::size_t>(b)];
    return ta < tb || (ta == tb && a < b);
  });
  Reals t, y, signal, residual, replica;
  for (int i = 0; i < n; ++i) {
    const std::size_t from = static_cast<std::size_t>(order[static_cast<std::size_t>(i)]);
    t[static_cast<std::size_t>(i)] = times[from];
    y[static_cast<std::size_t>(i)] = values[from];
    signal[static_cast<std::size_t>(i)] = signal_at(base, times[from]);
  }

  // Local residuals, from the interior samples whose neighbours lie on
  // either side of them in time.
  int m = 0;
  for (int i = 1; i + 1 < n; ++i) {
    const auto at = [](int j) { return static_cast<std::size_t>(j); };
    if (!(t[at(i - 1)] < t[at(i)] && t[at(i)] < t[at(i + 1)])) continue;
    const ext w1 = (ext(t[at(i + 1)]) - t[at(i)]) / (ext(t[at(i + 1)]) - t[at(i - 1)]);
    const ext w2 = 1.0L - w1;
    const ext e = ext(y[at(i)]) - w1 * y[at(i - 1)] - w2 * y[at(i + 1)];
    residual[at(m++)] = fl(e / std::sqrt(1.0L + w1 * w1 + w2 * w2));
  }

  if (m == 0) return NAN;  // no noise to draw from

  // The shift of To on smoothing the recognized signal once more.
  ext shift = 0.0L;
  {
    const std::size_t g = static_cast<std::size_t>(base.grid);
    const Result again_signal = estimate(std::span(base.signal_times.data(), g),
                                         std::span(base.signal_values.data(), g), again);
    if (again_signal.status == Status::ok) shift = ext(again_signal.to) - base.to;
  }

  // The bootstrap: To's spread over the replicas (Welford's running sums).
  int count = 0;
  ext mean = 0.0L;
  ext squares = 0.0L;
  {
    Draws draws(seed);
    const std::span<const float> t_used(t.data(), static_cast<std::size_t>(n));
    const std::span<const float> replica_used(replica.data(), static_cast<std::size_t>(n));
    for (int b = 0; b < timing_replicates; ++b) {
      for (int i = 0; i < n; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        replica[at] = fl(ext(signal[at]) + residual[static_cast<std::size_t>(draws.below(m))]);
      }
      const Result r = estimate(t_used, replica_used, again);
      if (r.status != Status::ok) continue;
      ++count;
      const ext d = ext(r.to) - mean;
      mean += d / count;
      squares += d * (ext(r.to) - mean);
    }
    if (count < 2) return NAN;
  }
  const ext variance = squares / (count - 1);
  const ext bias = ext(smoothing_shift_weight) * shift;
  return fl(std::sqrt(variance + bias * bias));
}

}  // namespace quer4::detail
