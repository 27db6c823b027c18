// The timing error of the fitted centre has three parts:
//
//   covariance  sqrt of the centre's element of (J'WJ)^-1 times
//               chi2 / (m - p), widened to Student's t's 68 % point: the
//               floor where the noise is white and the model right;
//   beta        the time-averaging factor (Pont, Zucker & Queloz 2006;
//               Winn et al. 2008): residuals correlated over the time of
//               an ingress or a width scatter more in bins of that length
//               than white noise would, and the covariance by as much too
//               little; a model that is wrong leaves such runs too; the
//               largest over bins of up to four such times;
//   models      the other trusted models' centres about the chosen one,
//               weighted as their BIC makes them probable: where the data
//               cannot tell two shapes apart, the centre is as uncertain as
//               they disagree;
//   shape       for the smooth models, how far the centre moves beyond
//               noise when the model is fitted again to the extremum's core
//               alone (see core_shift()): the bias of a shape that is not
//               quite the series'.
//
// The timing error is sqrt((beta covariance)^2 + models^2 + shape^2).
#include "core/fit_timing_error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace quer4::detail {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

inline constexpr int most_bins = 512;

// The time over which a model's centre is decided: the ingress of a
// trapezoid, the narrower side's width of the other two.
double deciding_time(const ModelFit& f) {
  const double width = std::exp(f.fit.p[par::log_width]);
  if (is_kinked(f.model)) {
    const double ramp = f.fit.p[par::shape] * width;
    return f.model == Model::lopsided ? ramp * std::exp(-0.5 * std::fabs(f.fit.p[par::second]))
                                      : ramp;
  }
  return width * std::exp(-0.5 * std::fabs(f.fit.p[par::shape]));
}

// A model of the wrong shape puts its centre where the whole series pulls
// it, a right one where the extremum is.  The model fitted again to the
// samples of the extremum's core (beyond half its depth), its baseline held,
// moves its centre by d; a right model moves it only by noise, whose
// variance is the core fit's less the whole fit's.  What d exceeds that by
// is the shape's bias.
double core_shift(const FitSamples& samples, const ModelFit& chosen) {
  const ShapeEvaluator f(chosen.model, chosen.sloped, chosen.fit.p);
  const double a = chosen.fit.p[par::amplitude];
  std::vector<double> core;
  for (std::size_t i = 0; i < samples.x.size(); ++i) {
    const double x = samples.x[i];
    const double level =
        chosen.fit.p[par::baseline] + (chosen.sloped ? chosen.fit.p[par::slope] * x : 0.0);
    if ((f.value(x) - level) / a >= 0.5) core.push_back(double(i));
  }
  const std::size_t m = core.size();
  if (m < 12) return 0.0;
  std::vector<double> store(3 * m);
  for (std::size_t j = 0; j < m; ++j) {
    const auto i = static_cast<std::size_t>(core[j]);
    store[j] = samples.x[i];
    store[m + j] = samples.y[i];
    store[2 * m + j] = samples.w[i];
  }
  const FitSamples local{std::span(store.data(), m), std::span(store.data() + m, m),
                         std::span(store.data() + 2 * m, m)};
  FitBounds bounds;
  bounds.low.fill(-HUGE_VAL);
  bounds.high.fill(HUGE_VAL);
  bounds.low[par::centre] = store[0];
  bounds.high[par::centre] = store[0];
  for (std::size_t j = 0; j < m; ++j) {
    bounds.low[par::centre] = std::min(bounds.low[par::centre], store[j]);
    bounds.high[par::centre] = std::max(bounds.high[par::centre], store[j]);
  }
  bounds.low[par::shape] = -4.0;
  bounds.high[par::shape] = 4.0;
  bounds.low[par::second] = 1.0;
  bounds.high[par::second] = 4.0;
  std::array<bool, max_fit_parameters> fixed{};
  fixed[par::baseline] = true;
  fixed[par::slope] = true;
  fixed[par::shape] = chosen.model == Model::gaussian;
  LeastSquaresFit fit;
  if (!fit_least_squares(local, chosen.model, chosen.sloped, chosen.fit.p, bounds, fixed, fit)) {
    return 0.0;
  }
  const int p = fit.parameters;
  if (static_cast<int>(m) <= p + 1 || fit.held[par::centre]) return 0.0;
  const double local_variance = fit.inverse[par::centre][par::centre] * fit.chi2 / (double(m) - p);
  const double d = fit.p[par::centre] - chosen.fit.p[par::centre];
  const double noise = std::max(0.0, local_variance - chosen.centre_error * chosen.centre_error);
  return std::sqrt(std::max(0.0, d * d - noise));
}

}  // namespace

double time_averaging_beta(std::span<const double> x, std::span<const double> r, double x_low,
                           double x_high, int most_per_bin) {
  double beta = 1.0;
  time_averaging_betas(x, r, x_low, x_high, std::span(&most_per_bin, 1), std::span(&beta, 1));
  return beta;
}

void time_averaging_betas(std::span<const double> x, std::span<const double> r, double x_low,
                          double x_high, std::span<const int> most_per_bin,
                          std::span<double> betas) {
  std::fill(betas.begin(), betas.end(), 1.0);
  const std::size_t n = x.size();
  if (n < 8 || !(x_high > x_low) || most_per_bin.empty()) return;
  double squares = 0.0;
  for (const double v : r) squares += v * v;
  const double variance = squares / double(n);
  if (!(variance > 0.0)) return;
  // Each bin size is laid at a few phases and their ratios averaged: the
  // largest over the sizes would otherwise jump as a sample crosses a bin's
  // edge.  The phases are binned in one pass over the samples, so that
  // samples in time order, which add to one bin after another, keep four
  // sums going at once.
  constexpr int phases = 4;
  constexpr std::size_t stride = most_bins + 1;
  std::vector<double> sums(phases * stride);
  std::vector<int> counts(phases * stride);
  // The largest ratio for each limit: a size counts for the limits it is
  // within, and the sizes are the same for all of them.
  std::fill(betas.begin(), betas.end(), 0.0);
  const int most = *std::max_element(most_per_bin.begin(), most_per_bin.end());
  const int largest = std::min(most, static_cast<int>(n / 4));
  for (int per_bin = 2; per_bin <= largest; per_bin = std::max(per_bin + 1, per_bin * 3 / 2)) {
    const int bins = std::min(most_bins, static_cast<int>(n) / per_bin);
    if (bins < 4) break;
    const double bin_width = (x_high - x_low) / bins;
    std::array<double, phases> starts;
    for (int phase = 0; phase < phases; ++phase) {
      starts[at(phase)] = x_low - bin_width * phase / phases;
      std::fill_n(sums.begin() + phase * stride, bins + 1, 0.0);
      std::fill_n(counts.begin() + phase * stride, bins + 1, 0);
    }
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t phase = 0; phase < phases; ++phase) {
        const int b = std::clamp(static_cast<int>((x[i] - starts[phase]) / bin_width), 0, bins);
        sums[phase * stride + at(b)] += r[i];
        ++counts[phase * stride + at(b)];
      }
    }
    double ratio = 0.0;
    int laid = 0;
    for (std::size_t phase = 0; phase < phases; ++phase) {
      const double* sum = &sums[phase * stride];
      const int* count = &counts[phase * stride];
      double z2 = 0.0;
      int used = 0;
      for (int b = 0; b <= bins; ++b) {
        if (count[b] == 0) continue;
        z2 += sum[b] * sum[b] / (count[b] * variance);
        ++used;
      }
      if (used < 4) continue;
      ratio += z2 / used;
      ++laid;
    }
    if (laid == 0) continue;
    for (std::size_t j = 0; j < std::min(betas.size(), most_per_bin.size()); ++j) {
      if (per_bin <= most_per_bin[j]) betas[j] = std::max(betas[j], ratio / laid);
    }
  }
  for (double& beta : betas) beta = std::max(1.0, std::sqrt(beta));
}

FitTimingError fit_timing_error(const FitSamples& samples, const ModelChoice& choice, double x_low,
                                double x_high) {
  FitTimingError e;
  const ModelFit& chosen = choice.fits[at(choice.chosen)];
  // With the noise level taken from the residuals, the centre's error is
  // spread as Student's t of m - p degrees of freedom: its 68 % point lies
  // about 1 + 1 / (2 (m - p)) standard errors out.
  const double freedom = std::max(1, choice.samples - chosen.fit.parameters);
  e.covariance = chosen.centre_error * (1.0 + 0.5 / freedom);

  // The residuals, each over its own error.
  const std::size_t n = samples.x.size();
  std::vector<double> residual(n);
  const ShapeEvaluator f(chosen.model, chosen.sloped, chosen.fit.p);
  for (std::size_t i = 0; i < n; ++i) {
    residual[i] = (samples.y[i] - f.value(samples.x[i])) * std::sqrt(samples.w[i]);
  }
  const double per_unit = choice.samples / (x_high - x_low);
  // Noise that wanders slowly shows in bins longer than the deciding time,
  // and at one bin size more than at the others: up to four deciding times,
  // the largest ratio counts.
  const int per_deciding = static_cast<int>(std::ceil(4.0 * deciding_time(chosen) * per_unit));
  e.beta = time_averaging_beta(samples.x, residual, x_low, x_high, std::max(per_deciding, 2));

  double weight_sum = 0.0, spread = 0.0;
  for (const ModelFit& other : choice.fits) {
    if (!other.ok) continue;
    const double w = std::exp(-0.5 * (other.bic - chosen.bic));
    const double d = other.fit.p[par::centre] - chosen.fit.p[par::centre];
    weight_sum += w;
    spread += w * d * d;
  }
  e.models = weight_sum > 0.0 ? std::sqrt(spread / weight_sum) : 0.0;
  // A trapezoid's centre is decided on its ingress and egress, which its
  // core holds only half of: its shape has no core of its own to compare.
  if (!is_kinked(chosen.model)) e.shape = core_shift(samples, chosen);
  e.total = std::hypot(std::hypot(e.beta * e.covariance, e.models), e.shape);
  return e;
}

}  // namespace quer4::detail
