// The timing error of To.  Its bias, not its scatter, is what makes To miss
// on a clean series: the smoothing and the combination of level crossings
// pull To towards the slower side of an asymmetric extremum, by an amount
// that depends on the shape, k, the grid and the noise.  A model of the
// series' own shape that fits has its extremum near the truth, so To less
// that extremum shows the bias; the series is measured several ways and
// small nets, calibrated on many synthetic series of known extremum
// (study/calibrate.py), turn the measures into one standard deviation:
//
//   models       for each of the three shape models (extremum_shape.h),
//                fitted to the samples: its extremum less To, its misfit
//                (rms residual over the noise), its asymmetry and the
//                standard error of its extremum;
//   scatter      the standard deviation of To over 24 bootstrap series: the
//                best-fitting model (the recognized signal, should none
//                fit) at the sample times, plus local residuals
//                drawn with replacement;
//   bias seen    the mean of those To less the extremum they were drawn
//                from; and which model that was;
//   light k      To at k = 0.9 less To;
//   smoothing    To of the recognized signal, estimated as a series of its
//                own, less To;
//   noise        the standard deviation of the local residuals over the
//                depth of the recognized signal;
//   shape        the midpoints, less To, of the recognized signal's
//                crossings at a quarter, half and three quarters of its
//                depth, and its width at half depth; the same midpoints and
//                the extremum (a parabola through the lowest grid point and
//                the two beside it) of the signal recognized at k = 0.9;
//   flatness     the width at three quarters of the depth over that at a
//                quarter, of both signals, and the lightly smoothed one's
//                width at a quarter over the time span;
//   grid and k.
// Where the miss is mostly a bias the bootstrap sees, the nets' error is
// raised towards what that bias and the scatter make (known_bias_miss); on
// a flat bottom whose samples' own centre of symmetry knows To's miss, that
// miss is the error (known_fold_miss).
//
// The local residual of a sample is its distance from the straight line
// through its two neighbours in time, scaled to the noise's own standard
// deviation: y(i) - w1 y(i-1) - w2 y(i+1) over sqrt(1 + w1^2 + w2^2).  The
// draws come from a fixed-seed generator: a series always gets the same
// timing error.  Everything lives on the stack up to max_samples samples.
#include "core/timing_error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/extremum_shape.h"
#include "core/mean_of_nets.h"
#include "core/timing_error_net.h"
#include "extended.h"

namespace quer4::detail {

namespace {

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

// A Gaussian falls to half its depth at sqrt(2 ln 2) widths from its centre.
inline constexpr ext half_depth_in_widths = 1.1774100225154746910L;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The recognized signal (ascending grid times) at time x, linearly between
// grid points and held at the ends.
float signal_at(const Result& base, float x) {
  const int g = base.grid;
  const auto& gt = base.signal_times;
  const auto& gy = base.signal_values;
  if (!(x > gt[0])) return gy[0];
  if (!(x < gt[at(g - 1)])) return gy[at(g - 1)];
  const auto* upper = std::upper_bound(gt.begin(), gt.begin() + g, x);
  const std::size_t j = static_cast<std::size_t>(upper - gt.begin());
  const ext span = ext(gt[j]) - gt[j - 1];
  if (span <= 0.0L) return gy[j];
  const ext w = (ext(x) - gt[j - 1]) / span;
  return fl(ext(gy[j - 1]) + w * (ext(gy[j]) - gy[j - 1]));
}

// The recognized signal turned into a dip, with where its lowest point is.
struct Dip {
  const Result& base;
  std::array<float, max_grid> depth_below{};  // the signal, negated for a maximum
  int n = 0;
  int lowest = 0;
  float low = 0.0f, high = 0.0f;

  explicit Dip(const Result& r) : base(r), n(r.grid) {
    for (int j = 0; j < n; ++j) {
      const float v = r.signal_values[at(j)];
      depth_below[at(j)] = r.flipped ? -v : v;
    }
    for (int j = 1; j < n; ++j) {
      if (depth_below[at(j)] < depth_below[at(lowest)]) lowest = j;
    }
    low = depth_below[at(lowest)];
    high = *std::max_element(depth_below.begin(), depth_below.begin() + n);
  }
  float g(int j) const { return depth_below[at(j)]; }
  float t(int j) const { return base.signal_times[at(j)]; }

  // The vertex of the parabola through the lowest point and its neighbours.
  ext vertex() const {
    const int j = std::clamp(lowest, 1, n - 2);
    const ext a = g(j - 1), b = g(j), c = g(j + 1);
    const ext curvature = a - 2.0L * b + c;
    const ext h = ext(t(j + 1)) - t(j);
    return curvature > 0.0L ? ext(t(j)) + 0.5L * h * (a - c) / curvature : ext(t(j));
  }

  // Where the signal first reaches `fraction` of its depth above the lowest
  // point, before and after it (the ends of the grid if it never does).
  void crossings(ext fraction, ext& before, ext& after) const {
    const ext level = ext(low) + fraction * (ext(high) - low);
    int i = lowest;
    while (i > 0 && g(i) < level) --i;
    if (g(i) < level) {
      before = t(0);
    } else {
      const ext rise = ext(g(i + 1)) - g(i);
      before = rise != 0.0L ? ext(t(i)) + (level - g(i)) / rise * (ext(t(i + 1)) - t(i)) : t(i);
    }
    i = lowest;
    while (i < n - 1 && g(i) < level) ++i;
    if (g(i) < level) {
      after = t(n - 1);
    } else {
      const ext rise = ext(g(i)) - g(i - 1);
      after =
          rise != 0.0L ? ext(t(i - 1)) + (level - g(i - 1)) / rise * (ext(t(i)) - t(i - 1)) : t(i);
    }
  }
};

// The mean squared difference of the samples within `reach` of `centre`
// from the series reflected about it (linearly between samples), and how
// many samples it was taken over; infinite where none.
ext reflected_mean_square(std::span<const float> t, std::span<const float> y, ext centre, ext reach,
                          int& pairs) {
  const int n = static_cast<int>(t.size());
  ext sum = 0.0L;
  pairs = 0;
  int j = n - 1;  // t[j] <= the reflected time < t[j + 1], moving down
  for (int i = 0; i < n; ++i) {
    if (ext(t[at(i)]) < centre - reach) continue;
    if (ext(t[at(i)]) > centre + reach) break;
    const ext reflected = 2.0L * centre - t[at(i)];
    while (j > 0 && ext(t[at(j)]) > reflected) --j;
    if (j >= n - 1 || ext(t[at(j)]) > reflected) continue;
    const ext gap = ext(t[at(j + 1)]) - t[at(j)];
    const ext w = gap > 0.0L ? (reflected - t[at(j)]) / gap : 0.0L;
    const ext d = ext(y[at(i)]) - (ext(y[at(j)]) + w * (ext(y[at(j + 1)]) - y[at(j)]));
    sum += d * d;
    ++pairs;
  }
  return pairs > 0 ? sum / pairs : INFINITY;
}

// The centre of symmetry of the samples themselves, where the recognized
// signal's smoothing does not reach: over trial times T across half the
// width at half depth about its middle, the mean squared difference of the
// samples within that width of T from the series reflected about T, least
// at the centre; refined by a parabola through the least and its
// neighbours.  On an eclipse, flat-bottomed or not, it lies near the truth;
// `misfit` is the rms difference at the centre, over the noise, large where
// the extremum is not symmetric; `error` is the centre's standard error from
// the parabola's curvature (the mean square's least, over its pairs; the
// trials' whole reach where the least lies at an end), what a flat bottom's
// samples fix the centre to.
//
// That curvature, taken from three trials of which the middle one is the
// least, is too large where the noise is: the least is chosen for being
// low.  `steady_centre` and `steady_error` come instead from a parabola
// fitted by least squares to the trials about the least, every one over the
// same reach (so that no trial gains or loses samples at the window's ends):
// the centre and its error as the samples' noise gives them.
struct Fold {
  ext centre = 0.0L;
  ext misfit = 0.0L;
  ext error = 0.0L;
  ext steady_centre = 0.0L;
  ext steady_error = INFINITY;
  int steady_pairs = 0;  // the samples the least trial's mean square is over
};

// The trials on either side of the least that the steady parabola is fitted
// to: within them a shift of the centre stays short of a flat bottom's
// ingress (two steps are 1/20 of the width at half depth).
inline constexpr int steady_trials = 3;

// The fold's trial centres, first + step k for k below fold_trials, with the
// reach each mean square was taken over and the samples it was taken over.
inline constexpr int fold_trials = 21;
struct Trials {
  ext first = 0.0L, step = 0.0L, width = 0.0L;
  std::array<ext, fold_trials> reach{}, mean_square{};
  std::array<int, fold_trials> pairs{};
};

void steady_parabola(std::span<const float> t, std::span<const float> y, const Trials& tried,
                     int best, Fold& f) {
  const int n = static_cast<int>(t.size());
  const ext first = tried.first, step = tried.step;
  const int low = std::max(0, best - steady_trials);
  const int high = std::min(fold_trials - 1, best + steady_trials);
  if (high - low < 4) return;
  const ext reach =
      std::min({tried.width, first + step * low - t[0], ext(t[at(n - 1)]) - first - step * high});
  if (!(reach > 0.0L)) return;
  // Normal equations of mean square = a + b u + c u^2, u in steps from the least.
  std::array<ext, 5> powers{};   // sums of u^0 .. u^4
  std::array<ext, 3> moments{};  // sums of u^0 .. u^2 times the mean square
  int pairs_at_least = 0;
  for (int k = low; k <= high; ++k) {
    // The trial's own where it was taken over the same reach (as everywhere
    // in a window wider than the extremum).
    int pairs = tried.pairs[at(k)];
    const ext v = tried.reach[at(k)] == reach
                      ? tried.mean_square[at(k)]
                      : reflected_mean_square(t, y, first + step * k, reach, pairs);
    if (!std::isfinite(v)) return;
    if (k == best) pairs_at_least = pairs;
    ext power = 1.0L;
    const ext u = k - best;
    for (int p = 0; p < 5; ++p) {
      powers[at(p)] += power;
      if (p < 3) moments[at(p)] += power * v;
      power *= u;
    }
  }
  const auto determinant = [](ext a, ext b, ext c, ext d, ext e, ext f, ext g, ext h, ext i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  };
  const auto& s = powers;
  const auto& m = moments;
  const ext whole = determinant(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
  if (!(whole != 0.0L)) return;
  const ext a = determinant(m[0], s[1], s[2], m[1], s[2], s[3], m[2], s[3], s[4]) / whole;
  const ext b = determinant(s[0], m[0], s[2], s[1], m[1], s[3], s[2], m[2], s[4]) / whole;
  const ext c = determinant(s[0], s[1], m[0], s[1], s[2], m[1], s[2], s[3], m[2]) / whole;
  if (!(c > 0.0L) || pairs_at_least == 0) return;
  const ext u = std::clamp(-b / (2.0L * c), ext(low - best), ext(high - best));
  const ext least = std::max(a + b * u + c * u * u, 0.0L);
  f.steady_centre = first + step * (best + u);
  f.steady_pairs = pairs_at_least;
  // As for `error`: each pair is counted from both of its ends.
  f.steady_error = step * std::sqrt(2.0L * least / (pairs_at_least * c));
}

Fold fold(std::span<const float> t, std::span<const float> y, ext middle, ext width, ext noise) {
  const int n = static_cast<int>(t.size());
  Trials tried;
  tried.width = width;
  const ext step = tried.step = 0.5L * width / (fold_trials - 1);
  const ext first = tried.first = middle - 0.25L * width;
  const std::array<ext, fold_trials>& mean_square = tried.mean_square;
  const std::array<int, fold_trials>& pair_count = tried.pairs;
  for (int k = 0; k < fold_trials; ++k) {
    const ext centre = first + step * k;
    const ext reach = tried.reach[at(k)] =
        std::min({width, centre - t[0], ext(t[at(n - 1)]) - centre});
    tried.mean_square[at(k)] = reflected_mean_square(t, y, centre, reach, tried.pairs[at(k)]);
  }
  const int best = static_cast<int>(std::min_element(mean_square.begin(), mean_square.end()) -
                                    mean_square.begin());
  Fold f;
  f.centre = first + step * best;
  f.error = step * (fold_trials - 1);
  if (best > 0 && best < fold_trials - 1) {
    const ext a = mean_square[at(best - 1)], b = mean_square[at(best)],
              c = mean_square[at(best + 1)];
    const ext curvature = a - 2.0L * b + c;
    if (curvature > 0.0L && std::isfinite(curvature)) {
      f.centre += 0.5L * step * (a - c) / curvature;
      // Each pair is counted from both of its ends.
      f.error = std::min(f.error, step * std::sqrt(4.0L * b / (pair_count[at(best)] * curvature)));
    }
  }
  if (std::isfinite(mean_square[at(best)]) && noise > 0.0L) {
    f.misfit = std::sqrt(mean_square[at(best)]) / noise;
  }
  steady_parabola(t, y, tried, best, f);
  return f;
}

// Where the features of the models begin (four a model, in the order of
// ShapeModel), and each model's asymmetry sureness; the two after those
// say whether the models agree on the side of To and where the bootstrap's
// mean lies.  Those before them are listed where they are set.
inline constexpr std::size_t first_model_feature = 16;
inline constexpr std::size_t first_asymmetry_feature = first_model_feature + 3 * 4;
inline constexpr std::size_t same_side_feature = first_asymmetry_feature + 3;
inline constexpr std::size_t fold_feature = same_side_feature + 2;
inline constexpr std::size_t flatness_feature = fold_feature + 3;
static_assert(flatness_feature + 3 == timing_feature_count, "every feature is set");

// A time difference over the span, on a log scale that stays finite at 0.
float log_offset(ext difference, ext span) {
  return fl(std::log(std::fabs(difference) / span + 1.0e-3L));
}
float log_ratio(ext numerator, ext denominator) {
  return fl(std::log(std::max(numerator / denominator, 1.0e-7L)));
}

}  // namespace

bool timing_features(std::span<const float> times, std::span<const float> values,
                     const Options& options, const Result& base, TimingFeatures& features,
                     float& time_span, FoldedMiss* known) {
  Options again = options;
  again.timing_error = false;
  const int n = base.samples_used;
  if (n < 3 || base.grid < 3) return false;

  // Working storage: on the stack up to max_samples samples, allocated beyond.
  std::array<float, 5 * max_samples> fixed_reals;
  std::array<int, max_samples> fixed_order;
  std::vector<float> long_reals;
  std::vector<int> long_order;
  std::span<float> reals(fixed_reals);
  std::span<int> order(fixed_order);
  if (n > max_samples) {
    long_reals.resize(5 * at(n));
    long_order.resize(at(n));
    reals = long_reals;
    order = long_order;
  }
  const std::span<float> t = reals.subspan(0, at(n)), y = reals.subspan(at(n), at(n)),
                         signal = reals.subspan(2 * at(n), at(n)),
                         residual = reals.subspan(3 * at(n), at(n)),
                         replica = reals.subspan(4 * at(n), at(n));

  // The samples in time order (ties by their place in the input).
  for (int i = 0; i < n; ++i) order[at(i)] = i;
  std::sort(order.begin(), order.begin() + n, [&](int a, int b) {
    const float ta = times[at(a)];
    const float tb = times[at(b)];
    return ta < tb || (ta == tb && a < b);
  });
  for (int i = 0; i < n; ++i) {
    const std::size_t from = at(order[at(i)]);
    t[at(i)] = times[from];
    y[at(i)] = values[from];
    signal[at(i)] = signal_at(base, times[from]);
  }
  const ext span = ext(t[at(n - 1)]) - t[0];
  time_span = fl(span);

  // Local residuals, from the interior samples whose neighbours lie on
  // either side of them in time.
  int m = 0;
  ext residual_sum = 0.0L;
  for (int i = 1; i + 1 < n; ++i) {
    if (!(t[at(i - 1)] < t[at(i)] && t[at(i)] < t[at(i + 1)])) continue;
    const ext w1 = (ext(t[at(i + 1)]) - t[at(i)]) / (ext(t[at(i + 1)]) - t[at(i - 1)]);
    const ext w2 = 1.0L - w1;
    const ext e = ext(y[at(i)]) - w1 * y[at(i - 1)] - w2 * y[at(i + 1)];
    residual[at(m)] = fl(e / std::sqrt(1.0L + w1 * w1 + w2 * w2));
    residual_sum += residual[at(m++)];
  }
  if (m == 0) return false;  // no noise to draw from
  ext residual_squares = 0.0L;
  for (int i = 0; i < m; ++i) {
    const ext d = ext(residual[at(i)]) - residual_sum / m;
    residual_squares += d * d;
  }
  const ext noise = std::sqrt(residual_squares / m);

  // The series' own shape: the three models fitted to the samples, two from
  // the recognized signal's depth, extremum and half-depth crossings, the
  // pulse from where the skewed shape came to rest (the two are alike near
  // the extremum).  The bootstrap draws from the one with the smallest sum
  // of squares, or from the recognized signal when none fits; `centre` is
  // the extremum of what it draws from.  Where the series is such a pulse,
  // the bootstrap's mean less that centre is To's own bias on it.
  const Dip dip(base);
  ext before = 0.0L, after = 0.0L;
  dip.crossings(0.5L, before, after);
  const ext half_before = before, half_after = after;
  const ext half_width = after - before;
  const ext vertex = dip.vertex();
  const ext least_width = 1.0e-3L * span;
  const ext left = std::max(vertex - before, least_width);
  const ext right = std::max(after - vertex, least_width);
  const ext depth = ext(dip.high) - dip.low;
  const std::span<const float> t_used(t.data(), at(n));
  const std::span<const float> y_used(y.data(), at(n));
  struct Fit {
    bool ok = false;
    ExtremumShape shape;
    shape_real squares = INFINITY;
    ShapeErrors errors;
  };
  std::array<Fit, 3> fits;
  for (const ShapeModel model : {ShapeModel::two_sided, ShapeModel::skewed}) {
    Fit& fit = fits[model == ShapeModel::two_sided ? 0 : 1];
    ExtremumShape& shape = fit.shape;
    shape.model = model;
    shape.baseline = fl(base.flipped ? -ext(dip.high) : ext(dip.high));
    shape.amplitude = fl(base.flipped ? depth : -depth);
    shape.centre = fl(vertex);
    // Half depth lies half_depth_in_widths from the centre; in the skewed
    // time the two crossings lie (exp(+-skew z) - 1) / skew widths from it.
    const ext asymmetry = std::log(right / left);
    if (model == ShapeModel::two_sided) {
      shape.width = fl(std::sqrt(left * right) / half_depth_in_widths);
      shape.asymmetry = fl(asymmetry);
    } else {
      const ext skew = asymmetry / half_depth_in_widths;
      shape.asymmetry = fl(skew);
      shape.width =
          fl(std::fabs(skew) > 1.0e-6L ? right * skew / std::expm1(skew * half_depth_in_widths)
                                       : right / half_depth_in_widths);
    }
    fit.ok = fit_extremum_shape(t_used, y_used, shape, fit.squares, fit.errors);
  }
  fits[2].shape = fits[1].shape;
  fits[2].shape.model = ShapeModel::pulse;
  fits[2].ok = fit_extremum_shape(t_used, y_used, fits[2].shape, fits[2].squares, fits[2].errors);
  ext misfit_squares = 0.0L;  // of the recognized signal
  for (int i = 0; i < n; ++i) {
    const ext d = ext(y[at(i)]) - signal[at(i)];
    misfit_squares += d * d;
  }
  const Fit* drawn = nullptr;
  for (const Fit& fit : fits) {
    if (fit.ok && (drawn == nullptr || fit.squares < drawn->squares)) drawn = &fit;
  }
  ext centre = vertex;
  if (drawn != nullptr) {
    centre = drawn->shape.centre;
    for (int i = 0; i < n; ++i) signal[at(i)] = fl(drawn->shape.at(t[at(i)]));
  }

  // To lightly smoothed, and To of the recognized signal.
  Options lightly = again;
  lightly.k = timing_light_k;
  const Result light_result = estimate(times, values, lightly);
  const bool light_ok = light_result.status == Status::ok;
  const ext light = light_ok ? ext(light_result.to) - base.to : 0.0L;
  ext smoothing = 0.0L;
  {
    const std::size_t g = at(base.grid);
    const Result r = estimate(std::span(base.signal_times.data(), g),
                              std::span(base.signal_values.data(), g), again);
    if (r.status == Status::ok) smoothing = ext(r.to) - base.to;
  }

  // The bootstrap: To's mean and spread over the replicas (Welford's sums).
  int count = 0;
  ext mean = 0.0L;
  ext squares = 0.0L;
  {
    Draws draws(seed);
    const std::span<const float> replica_used(replica.data(), at(n));
    for (int b = 0; b < timing_replicates; ++b) {
      for (int i = 0; i < n; ++i) {
        replica[at(i)] = fl(ext(signal[at(i)]) + residual[at(draws.below(m))]);
      }
      const Result r = estimate(t_used, replica_used, again);
      if (r.status != Status::ok) continue;
      ++count;
      const ext d = ext(r.to) - mean;
      mean += d / count;
      squares += d * (ext(r.to) - mean);
    }
    if (count < 2) return false;
  }
  const ext scatter = std::sqrt(squares / (count - 1));

  // The shape, of the recognized signal and of the lightly smoothed one
  // (closer to the series' own shape; To's own when that had no result).
  const Dip light_dip(light_ok ? light_result : base);
  std::array<float, 3> midpoints{}, light_midpoints{};
  std::array<ext, 3> widths{}, light_widths{};
  for (int i = 0; i < 3; ++i) {
    dip.crossings(0.25L * (i + 1), before, after);
    midpoints[at(i)] = log_offset(0.5L * (before + after) - base.to, span);
    widths[at(i)] = std::max(after - before, least_width);
    light_dip.crossings(0.25L * (i + 1), before, after);
    light_midpoints[at(i)] = log_offset(0.5L * (before + after) - base.to, span);
    light_widths[at(i)] = std::max(after - before, least_width);
  }
  features = {log_ratio(scatter, span),
              log_offset(light, span),
              log_offset(mean - centre, span),
              log_ratio(noise, ext(dip.high) - dip.low),
              fl(std::log(ext(base.grid))),
              midpoints[0],
              midpoints[1],
              midpoints[2],
              log_ratio(half_width, span),
              options.k,
              log_offset(smoothing, span),
              log_offset(light_dip.vertex() - base.to, span),
              light_midpoints[0],
              light_midpoints[1],
              light_midpoints[2],
              drawn == &fits[1]   ? 1.0f
              : drawn == &fits[2] ? 2.0f
                                  : 0.0f};  // the rest follow
  // How surely a model is asymmetric: its asymmetry over the asymmetry's
  // standard error, negative where the asymmetry leans away from the side
  // of To its centre lies on.
  const auto surely_asymmetric = [&base](const Fit& fit) {
    if (!fit.ok || !(fit.errors.asymmetry > 0.0f) || !std::isfinite(fit.errors.asymmetry)) {
      return 0.0f;
    }
    const ext sureness = std::log1p(std::fabs(ext(fit.shape.asymmetry)) / fit.errors.asymmetry);
    const bool leans_to_centre = (fit.shape.asymmetry > 0.0f) == (ext(fit.shape.centre) > base.to);
    return fl(leans_to_centre ? sureness : -sureness);
  };
  // How each model sees the extremum: its centre less To, its misfit, its
  // asymmetry and the standard error of its centre (the recognized signal's
  // extremum and misfit where the model does not fit); further on, how
  // surely it is asymmetric.
  for (std::size_t i = 0; i < fits.size(); ++i) {
    const Fit& fit = fits[i];
    const std::size_t first = first_model_feature + 4 * i;
    features[first] = log_offset((fit.ok ? ext(fit.shape.centre) : vertex) - base.to, span);
    features[first + 1] = log_ratio(std::sqrt((fit.ok ? fit.squares : misfit_squares) / n), noise);
    features[first + 2] = fit.ok ? std::fabs(fit.shape.asymmetry) : 0.0f;
    features[first + 3] =
        fit.ok && std::isfinite(fit.errors.centre) ? log_ratio(fit.errors.centre, span) : 0.0f;
    features[first_asymmetry_feature + i] = surely_asymmetric(fit);
  }
  // Whether the first two models put the extremum on the same side of To, and how
  // far the bootstrap's mean lies from To.
  const bool same_side =
      fits[0].ok && fits[1].ok &&
      (ext(fits[0].shape.centre) > base.to) == (ext(fits[1].shape.centre) > base.to);
  features[same_side_feature] = same_side ? 1.0f : -1.0f;
  features[same_side_feature + 1] = log_offset(mean - base.to, span);
  // Where the samples' own centre of symmetry lies from To, and how
  // symmetric they are about it.
  const Fold folded = fold(t_used, y_used, 0.5L * (half_before + half_after), half_width, noise);
  features[fold_feature] = log_offset(folded.centre - base.to, span);
  features[fold_feature + 1] = log_ratio(folded.misfit, 1.0L);
  features[fold_feature + 2] = log_ratio(folded.error, span);
  if (known != nullptr) {
    known->offset = std::fabs(folded.steady_centre - base.to);
    known->error = folded.steady_error;
    known->misfit = folded.misfit;
    known->pairs = folded.steady_pairs;
  }
  // How flat the extremum is (its width at three quarters of its depth over
  // that at a quarter: near one on a flat bottom, where To wanders over the
  // bottom) and how much of the window it fills (near one where the window
  // runs from contact to contact and hardly holds the baseline).
  features[flatness_feature] = log_ratio(widths[2], widths[0]);
  features[flatness_feature + 1] = log_ratio(light_widths[2], light_widths[0]);
  features[flatness_feature + 2] = log_ratio(light_widths[0], span);
  return true;
}

namespace {

// Where the bootstrap draws from a shape that fits the samples to within
// their noise, and To scatters over its replicas by less than a quarter of
// how far their mean lies from that shape's extremum, To's miss is mostly a
// bias the series shows itself, nearly the same in every series of its
// kind: the nets, calibrated over many kinds at once, come within a few per
// cent of it, which can leave out a whole kind.  There the 68th percentile
// of the miss, were it that bias plus a normal scatter, is the bias and
// 0.47 scatters more; where that exceeds the nets' error, the timing error
// is the geometric mean of the two (it never lowers the nets': where the
// model fits a shape it is not, as on a flare's top, its bias is not To's).
// Zero where the bias is not so known; in units of the span.
inline constexpr ext known_bias_misfit = 1.25L;   // rms residual over the noise, at most
inline constexpr ext known_bias_scatter = 0.25L;  // scatter over the bias, at most
ext known_bias_miss(const TimingFeatures& features) {
  const ext scatter = std::exp(ext(features[0]));
  const ext bias = std::exp(ext(features[2])) - 1.0e-3L;
  ext misfit = INFINITY;
  for (std::size_t i = 0; i < 3; ++i) {
    misfit = std::min(misfit, std::exp(ext(features[first_model_feature + 4 * i + 1])));
  }
  if (!(misfit <= known_bias_misfit) || !(scatter <= known_bias_scatter * bias)) return 0.0L;
  return bias + 0.47L * scatter;
}

// On a flat bottom (its width at three quarters of its depth less than
// flat_bottom_widths times that at a quarter, where a Gaussian's is 2.2 and
// a V's 3) To wanders over the bottom, and its miss is nearly the same in
// every series of its kind: the nets, calibrated over many kinds at once,
// come within a few per cent of it, which holds all of a kind or none of it.
// The samples' centre of symmetry knows that miss where they are symmetric
// about it to within their noise (the rms difference from the series
// reflected at most known_fold_misfit noises, a pair's difference having
// sqrt(2) times one sample's noise), over enough samples that its error is
// measured, and it is known to within a quarter of its distance from To:
// the miss is then that distance, and its 68th percentile, were it that
// distance plus the centre's normal error, the distance and 0.47 errors
// more.  It replaces the nets' error, below it as above.  Not where the
// two half-Gaussians fit to within the noise and are asymmetric by more
// than known_fold_asymmetry of their own errors: there the noise hides an
// asymmetric extremum from the reflection (a flare's falling top), whose
// centre of symmetry is not its extremum.  Zero where the miss is not so
// known.
inline constexpr ext flat_bottom_widths = 1.8L;
inline constexpr ext known_fold_misfit = 1.25L * 1.4142135623730950488L;
inline constexpr int known_fold_pairs = 20;
inline constexpr ext known_fold_error = 0.25L;  // the centre's error over its distance, at most
inline constexpr ext known_fold_asymmetry = 5.0L;
ext known_fold_miss(const TimingFeatures& features, const FoldedMiss& fold) {
  const bool flat = std::exp(ext(features[flatness_feature])) < flat_bottom_widths;
  // The two half-Gaussians' misfit and how surely they are asymmetric.
  const bool surely_asymmetric =
      std::exp(ext(features[first_model_feature + 1])) <= known_bias_misfit &&
      std::expm1(std::fabs(ext(features[first_asymmetry_feature]))) > known_fold_asymmetry;
  if (!flat || surely_asymmetric || !(fold.misfit <= known_fold_misfit) ||
      fold.pairs < known_fold_pairs || !(fold.error <= known_fold_error * fold.offset)) {
    return 0.0L;
  }
  return fold.offset + 0.47L * fold.error;
}

}  // namespace

float timing_error_from_features(const TimingFeatures& features, float span,
                                 const FoldedMiss& fold) {
  using namespace timing_net;
  static_assert(inputs == timing_feature_count, "the nets take every feature");
  const ext folded = known_fold_miss(features, fold);
  if (folded > 0.0L) return fl(folded);
  std::array<ext, inputs> z;
  for (int i = 0; i < inputs; ++i) {
    // Inputs beyond what the calibration saw are held at its edge.
    const ext x = (ext(features[at(i)]) - input_mean[at(i)]) / input_scale[at(i)];
    z[at(i)] = std::clamp(x, ext(input_low[at(i)]), ext(input_high[at(i)]));
  }
  const ext mean = mean_of_nets(first_weight, first_bias, second_weight, second_bias, output_weight,
                                output_bias, z);
  const ext nets = std::exp(mean);
  const ext known = known_bias_miss(features);
  return fl(ext(span) * (known > nets ? std::sqrt(known * nets) : nets));
}

float estimate_timing_error(std::span<const float> times, std::span<const float> values,
                            const Options& options, const Result& base) {
  TimingFeatures features;
  float span = 0.0f;
  FoldedMiss fold;
  if (!timing_features(times, values, options, base, features, span, &fold)) return NAN;
  return timing_error_from_features(features, span, fold);
}

}  // namespace quer4::detail
