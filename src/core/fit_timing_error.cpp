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
//   models      the trusted models' centres about the fit's To (the
//               chosen model's centre, or the smooth models' weighted one),
//               weighted as their BIC makes them probable: where the data
//               cannot tell two shapes apart, the centre is as uncertain as
//               they disagree;
//   shape       for the smooth models, how far the centre moves beyond
//               noise when the model is fitted again to the extremum's core
//               alone (see core_shift()): the bias of a shape that is not
//               quite the series'.
//
// The raw error sqrt((beta covariance)^2 + models^2 + shape^2) is then
// scaled by a factor read off the fit's features (calibrated_fit_error()):
// what these parts leave out, a model that is wrong in a way the residuals
// show, noise that wanders over the whole window, was measured on a broad
// family of synthetic series by study/calibrate_fit.py.
#include "core/fit_timing_error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/fit_error_calibration.h"
#include "core/mean_of_nets.h"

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

namespace {

// How far the model lies from its baseline at x, as a share of its depth.
double depth_share(const ModelFit& chosen, const ShapeEvaluator& model, double x) {
  const double level =
      chosen.fit.p[par::baseline] + (chosen.sloped ? chosen.fit.p[par::slope] * x : 0.0);
  return (model.value(x) - level) / chosen.fit.p[par::amplitude];
}

// How far before (side -1) or after (+1) its centre the model comes back to
// `share` of its depth; at most `most` away.
double depth_crossing(const ModelFit& chosen, const ShapeEvaluator& model, double side,
                      double share, double most) {
  const double centre = chosen.fit.p[par::centre];
  double inside = 0.0, outside = most;
  if (depth_share(chosen, model, centre + side * outside) >= share) return most;
  for (int i = 0; i < 50; ++i) {
    const double u = 0.5 * (inside + outside);
    (depth_share(chosen, model, centre + side * u) >= share ? inside : outside) = u;
  }
  return 0.5 * (inside + outside);
}

// The features of the fit (see fit_feature) beside its error's parts.
FitFeatures features_of(const FitTimingError& e, const FitSamples& samples,
                        const ModelChoice& choice, std::span<const double> residual,
                        double deciding, double long_beta, double x_low, double x_high) {
  const ModelFit& chosen = choice.fits[at(choice.chosen)];
  const std::size_t n = samples.x.size();
  FitFeatures f{};
  const auto log_of = [](double v) { return std::log(std::max(v, 1e-12)); };
  const double span = x_high - x_low;
  f[fit_feature::log_raw] = log_of(e.raw / span);
  f[fit_feature::log_beta] = std::log(e.beta);
  const double raw2 = e.raw * e.raw;
  f[fit_feature::covariance_share] = raw2 > 0.0 ? std::pow(e.beta * e.covariance, 2) / raw2 : 1.0;
  f[fit_feature::models_share] = raw2 > 0.0 ? e.models * e.models / raw2 : 0.0;
  f[fit_feature::log_samples] = std::log(double(choice.samples));
  f[fit_feature::log_per_deciding] = log_of(deciding * choice.samples / span);

  double squares = 0.0;
  for (const double r : residual) squares += r * r;
  const double scatter = std::sqrt(squares / double(n));
  f[fit_feature::log_signal_to_noise] =
      log_of(std::fabs(chosen.fit.p[par::amplitude]) / std::max(scatter, 1e-300));
  // A shape that noise made up lowers chi2 by little more than its
  // parameters' worth; a real one by its depth squared over the variance
  // times the samples it holds.
  double weight_sum = 0.0, weighted = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    weight_sum += samples.w[i];
    weighted += samples.w[i] * samples.y[i];
  }
  const double mean = weighted / weight_sum;
  double constant = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    constant += samples.w[i] * (samples.y[i] - mean) * (samples.y[i] - mean);
  }
  const double variance = chosen.fit.chi2 / std::max(1, choice.samples - chosen.fit.parameters);
  f[fit_feature::log_detection] =
      log_of(std::max(constant - chosen.fit.chi2, 0.0) / std::max(variance, 1e-300) + 1.0);
  const auto chi2_of = [&](Model m) {
    for (const ModelFit& other : choice.fits) {
      if (other.model == m && !other.sloped && other.fit.chi2 > 0.0) return other.fit.chi2;
    }
    return 0.0;
  };
  // On a sloped baseline the level fits bend to follow the trend, and what
  // the asymmetric one gains over the symmetric one is the trend's, not an
  // asymmetry's: there it is measured against the chosen model itself.
  const auto gain = [&](Model symmetric, Model asymmetric) {
    const double a = chosen.sloped ? chosen.fit.chi2 : chi2_of(symmetric);
    const double b = chi2_of(asymmetric);
    return a > 0.0 && b > 0.0 ? std::log1p(std::max(a - b, 0.0) / std::max(variance, 1e-300)) : 0.0;
  };
  f[fit_feature::smooth_asymmetry_gain] = gain(Model::gaussian, Model::two_sided);
  f[fit_feature::kinked_asymmetry_gain] = gain(Model::trapezoid, Model::lopsided);

  // In time order, runs of residuals of one sign mark a shape the model
  // does not follow, or noise that wanders.
  const std::vector<std::size_t> order = time_order(samples);
  double lagged = 0.0;
  for (std::size_t j = 1; j < n; ++j) lagged += residual[order[j]] * residual[order[j - 1]];
  f[fit_feature::lag_one] = squares > 0.0 ? lagged / squares : 0.0;
  f[fit_feature::log_long_beta] = std::log(long_beta);

  // The core: beyond half the model's depth, where the centre is read.  A
  // model that is right there leaves residuals of the scatter elsewhere,
  // with no slope in time; one that is flat where the series tilts (a top
  // that falls off) leaves a slope, and its centre may lie anywhere along it.
  const ShapeEvaluator model(chosen.model, chosen.sloped, chosen.fit.p);
  const double centre = chosen.fit.p[par::centre];
  double core_squares = 0.0, sx = 0.0, sxx = 0.0, sr = 0.0, sxr = 0.0;
  int core = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = samples.x[i];
    if (depth_share(chosen, model, x) >= 0.5) {
      const double u = x - centre, r = residual[i];
      core_squares += r * r;
      sx += u;
      sxx += u * u;
      sr += r;
      sxr += u * r;
      ++core;
    }
  }
  f[fit_feature::log_core_misfit] =
      core > 0 && squares > 0.0 ? log_of((core_squares / core) / (squares / double(n))) : 0.0;
  const double spread = sxx - sx * sx / std::max(core, 1);
  if (core >= 4 && spread > 0.0) {
    const double slope = (sxr - sx * sr / core) / spread;
    f[fit_feature::core_tilt] =
        std::log1p(std::fabs(slope) * std::sqrt(spread / (squares / double(n))));
  }

  const double before = depth_crossing(chosen, model, -1.0, 0.5, x_high - x_low);
  const double after = depth_crossing(chosen, model, 1.0, 0.5, x_high - x_low);
  const double inner = depth_crossing(chosen, model, -1.0, 0.9, x_high - x_low) +
                       depth_crossing(chosen, model, 1.0, 0.9, x_high - x_low);
  f[fit_feature::log_width] = log_of((before + after) / span);
  f[fit_feature::asymmetry] = std::fabs(log_of(after) - log_of(before));
  f[fit_feature::flatness] = log_of(inner / std::max(before + after, 1e-300));
  f[fit_feature::log_edge] =
      log_of(std::max(std::min(centre - x_low, x_high - centre), 0.0) / (before + after) + 0.01);
  // How much a sloped baseline lowers chi2 below every level model's: by
  // much on a plain trend, which no level shape follows; by little where the
  // slope stands in for an asymmetry or for noise that wanders.
  double level_chi2 = HUGE_VAL;
  for (const ModelFit& other : choice.fits) {
    if (other.ok && !other.sloped) level_chi2 = std::min(level_chi2, other.fit.chi2);
  }
  f[fit_feature::slope_gain] =
      chosen.sloped && std::isfinite(level_chi2)
          ? std::log1p(std::max(level_chi2 - chosen.fit.chi2, 0.0) / std::max(variance, 1e-300))
          : 0.0;
  const auto is = [&](Model m) { return chosen.model == m ? 1.0 : 0.0; };
  f[fit_feature::trapezoid] = is(Model::trapezoid);
  f[fit_feature::lopsided] = is(Model::lopsided);
  f[fit_feature::two_sided] = is(Model::two_sided);
  f[fit_feature::skewed] = is(Model::skewed);
  f[fit_feature::pulse] = is(Model::pulse);
  f[fit_feature::power] = is(Model::power);
  return f;
}

}  // namespace

double calibrated_fit_error(double raw, const FitFeatures& features) {
  namespace c = fit_calibration;
  // Each feature standardized and held within what the calibration saw, so
  // that no series takes the nets beyond where they were fitted.
  std::array<double, c::inputs> z;
  for (std::size_t j = 0; j < z.size(); ++j) {
    const double v = std::isfinite(features[j]) ? features[j] : double(c::input_mean[j]);
    z[j] = std::clamp((v - c::input_mean[j]) / c::input_scale[j], double(c::input_low[j]),
                      double(c::input_high[j]));
  }
  const double log_factor = mean_of_nets(c::first_weight, c::first_bias, c::second_weight,
                                         c::second_bias, c::output_weight, c::output_bias, z);
  return raw * std::exp(std::clamp(log_factor, c::least_log_factor, c::most_log_factor));
}

FitTimingError fit_timing_error(const FitSamples& samples, const ModelChoice& choice, double x_low,
                                double x_high) {
  FitTimingError e;
  const ModelFit& chosen = choice.fits[at(choice.chosen)];
  // With the noise level taken from the residuals, the centre's error is
  // spread as Student's t of m - p degrees of freedom: its 68 % point lies
  // about 1 + 1 / (2 (m - p)) standard errors out.
  const double freedom = std::max(1, choice.samples - chosen.fit.parameters);
  e.covariance = chosen.extremum_error * (1.0 + 0.5 / freedom);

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
  const double deciding = deciding_time(chosen);
  const int per_deciding = static_cast<int>(std::ceil(4.0 * deciding * per_unit));
  // Over bins of up to a quarter of the samples too, for the features.
  const std::array<int, 2> limits{std::max(per_deciding, 2), static_cast<int>(n / 4)};
  std::array<double, 2> betas{};
  time_averaging_betas(samples.x, residual, x_low, x_high, limits, betas);
  e.beta = betas[0];

  double weight_sum = 0.0, spread = 0.0;
  for (const ModelFit& other : choice.fits) {
    if (!other.ok) continue;
    const double w = std::exp(-0.5 * (other.bic - chosen.bic));
    const double d = other.extremum - choice.centre;
    weight_sum += w;
    spread += w * d * d;
  }
  e.models = weight_sum > 0.0 ? std::sqrt(spread / weight_sum) : 0.0;
  // A trapezoid's centre is decided on its ingress and egress, which its
  // core holds only half of: its shape has no core of its own to compare.
  if (!is_kinked(chosen.model)) e.shape = core_shift(samples, chosen);
  e.raw = std::hypot(std::hypot(e.beta * e.covariance, e.models), e.shape);
  e.features = features_of(e, samples, choice, residual, deciding, betas[1], x_low, x_high);
  // The calibration's family has no trends: its sloped fits leave residuals
  // that run in time, where the slope stands in for a shape the model lacks
  // or for noise that wanders (98 % of its symmetric ones).  A symmetric
  // shape on a slope that leaves residuals as white noise leaves them (as
  // 95 % of the family's level trapezoids in white noise do), an eclipse on
  // a trend, is read as its level fit would be.
  FitFeatures read = e.features;
  namespace ff = fit_feature;
  const bool symmetric = chosen.model == Model::gaussian || chosen.model == Model::trapezoid;
  if (chosen.sloped && symmetric && read[ff::log_beta] < 0.2 && read[ff::log_long_beta] < 0.3 &&
      std::fabs(read[ff::lag_one]) < 0.3) {
    read[ff::slope_gain] = 0.0;
  }
  e.total = calibrated_fit_error(e.raw, read);
  return e;
}

}  // namespace quer4::detail
