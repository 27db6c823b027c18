// Each model starts where the recognized signal shows its extremum, depth
// and widths; the fits are compared by the Bayesian information criterion
// with the noise level unknown, m log(chi2 / m) + p log m, which asks each
// further parameter to lower chi2 by a factor m^(1/m) (log m in a
// Gaussian's units) before it counts, with two additions:
//
//   a prior shared by alike models: the four asymmetric smooth models each
//   hold a quarter of it and the two trapezoids a half, against the
//   symmetric Gaussian's whole, so that the best of several alike models,
//   lucky by chance, does not win for their number alone;
//
//   the small-sample correction of AICc, 2 q (q + 1) / (n - q - 1), for the
//   q parameters of the shape (all but the baseline and slope) and the n
//   samples on which the model lies beyond a quarter of its depth: those
//   samples decide the shape, and where they are few (a narrow extremum
//   among many samples of baseline) log m asks far too little of it.
#include "core/model_choice.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/sloped_extremum.h"

namespace quer4::detail {

namespace {

// A Gaussian falls to half its depth at sqrt(2 ln 2) widths from its centre.
inline constexpr double half_depth_in_widths = 1.1774100225154747;
inline constexpr double max_asymmetry = 4.0;
// The trapezoid's least ingress, over its duration; an ingress shorter than
// that holds too few samples to place the centre by.
inline constexpr double least_ingress = 0.02;
// The power model's exponent: 1 a cusp, 2 a Gaussian, 4 nearly flat.
inline constexpr double least_exponent = 1.3, most_exponent = 4.0;
// A model is trusted when it lowers chi2 below that of a constant by this
// many times the residual variance (the square of a significance of 5).
inline constexpr double least_improvement = 25.0;
// A kinked and a smooth model whose BIC lie within this of each other are
// told apart by the precision of their centres (a BIC difference of 6 is
// strong evidence).
inline constexpr double indistinct_bic = 6.0;
// A smooth centre this many combined variances (5 sigma) from the
// trapezoid's is a different answer, not a refinement of it.
inline constexpr double distinct_centres = 25.0;
// The deciding samples a parameter that let the criterion's strong
// preference for a smooth model stand against a different answer.
inline constexpr int least_deciding_per_parameter = 3;
// A trapezoid whose ingress is at most this of its duration has a flat
// bottom at least twice as long as the ingress: an eclipse, not the
// trapezoid that best matches a smooth extremum.
inline constexpr double flat_ingress = 1.0 / 3.0;

// Where a model lies beyond this share of its depth, its samples decide its
// shape.
inline constexpr double deciding_depth = 0.25;
// A window whose samples lie in a smooth model's wings fewer than this share
// of them shows little but the extremum.
inline constexpr double little_wing = 0.25;
// Chi-square's 1 % point for two degrees of freedom, 2 ln 100.
inline constexpr double one_line_chi2 = 9.2103403719761836;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Twice the log of how many models share this one's prior: what the
// criterion adds for the model's share of it.
double prior_penalty(Model model) {
  switch (model) {
    case Model::trapezoid:
    case Model::lopsided:
      return 2.0 * std::log(2.0);
    case Model::gaussian:
      return 0.0;
    default:  // two_sided, skewed, pulse, power
      return 2.0 * std::log(4.0);
  }
}

// The recognized signal as a dip (negated for a maximum), in scaled time.
struct Dip {
  std::array<double, max_grid> t{}, g{};
  int n = 0;
  int lowest = 0;
  double low = 0.0, high = 0.0;

  // Where the signal first reaches `fraction` of its depth above the lowest
  // point, before and after it (the ends of the grid if it never does).
  void crossings(double fraction, double& before, double& after) const {
    const double level = low + fraction * (high - low);
    int i = lowest;
    while (i > 0 && g[at(i)] < level) --i;
    if (g[at(i)] < level || i == lowest) {
      before = t[at(i)];
    } else {
      const double rise = g[at(i + 1)] - g[at(i)];
      before =
          rise != 0.0 ? t[at(i)] + (level - g[at(i)]) / rise * (t[at(i + 1)] - t[at(i)]) : t[at(i)];
    }
    i = lowest;
    while (i < n - 1 && g[at(i)] < level) ++i;
    if (g[at(i)] < level || i == lowest) {
      after = t[at(i)];
    } else {
      const double rise = g[at(i)] - g[at(i - 1)];
      after = rise != 0.0 ? t[at(i - 1)] + (level - g[at(i - 1)]) / rise * (t[at(i)] - t[at(i - 1)])
                          : t[at(i)];
    }
  }
};

FitVector start_of(Model model, const SignalShape& s, double least_width) {
  FitVector p{};
  p[par::baseline] = s.baseline;
  p[par::amplitude] = s.dip ? -s.depth : s.depth;
  const double duration = std::max(s.after - s.before, 2.0 * least_width);
  switch (model) {
    case Model::trapezoid:
    case Model::lopsided:
      p[par::centre] = 0.5 * (s.before + s.after);
      p[par::log_width] = std::log(duration);
      p[par::shape] = std::clamp(s.ingress / duration, 0.1, 1.0);
      break;
    case Model::gaussian:
    case Model::power:
    case Model::two_sided: {
      const double left = std::max(s.extremum - s.before, least_width);
      const double right = std::max(s.after - s.extremum, least_width);
      p[par::centre] = s.extremum;
      p[par::log_width] = std::log(std::sqrt(left * right) / half_depth_in_widths);
      p[par::shape] = model == Model::gaussian
                          ? 0.0
                          : std::clamp(std::log(right / left), -max_asymmetry, max_asymmetry);
      p[par::second] = 2.0;
      break;
    }
    case Model::pulse: {
      // Half depth lies where z^2 = 2 ln 2 (1 + shape z): the ratio rho of
      // the crossings' distances from the centre gives
      // shape = (rho - 1) / sqrt(2 ln 2 rho), and their sum 2 S width with
      // S = sqrt((ln 2 shape)^2 + 2 ln 2).
      const double left = std::max(s.extremum - s.before, least_width);
      const double right = std::max(s.after - s.extremum, least_width);
      const double rho = right / left;
      const double ln2 = std::log(2.0);
      const double shape =
          std::clamp((rho - 1.0) / std::sqrt(2.0 * ln2 * rho), -max_asymmetry, max_asymmetry);
      p[par::centre] = s.extremum;
      p[par::shape] = shape;
      p[par::log_width] =
          std::log((left + right) / (2.0 * std::sqrt(ln2 * ln2 * shape * shape + 2.0 * ln2)));
      break;
    }
    default: {
      // In the skewed time the half-depth crossings lie (exp(+-skew z) - 1)
      // / skew widths from the centre.
      const double left = std::max(s.extremum - s.before, least_width);
      const double right = std::max(s.after - s.extremum, least_width);
      const double skew =
          std::clamp(std::log(right / left) / half_depth_in_widths, -max_asymmetry, max_asymmetry);
      p[par::centre] = s.extremum;
      p[par::shape] = skew;
      p[par::log_width] =
          std::log(std::fabs(skew) > 1.0e-6 ? right * skew / std::expm1(skew * half_depth_in_widths)
                                            : right / half_depth_in_widths);
      break;
    }
  }
  return p;
}

FitBounds bounds_of(Model model, bool dip, double x_low, double x_high, double least_width) {
  FitBounds b;
  b.low.fill(-HUGE_VAL);
  b.high.fill(HUGE_VAL);
  if (dip) {
    b.high[par::amplitude] = 0.0;
  } else {
    b.low[par::amplitude] = 0.0;
  }
  b.low[par::centre] = x_low;
  b.high[par::centre] = x_high;
  const double span = x_high - x_low;
  b.low[par::log_width] = std::log(is_kinked(model) ? 2.0 * least_width : least_width);
  b.high[par::log_width] = std::log(4.0 * span);
  if (model == Model::lopsided) {
    b.low[par::second] = -max_asymmetry;
    b.high[par::second] = max_asymmetry;
  } else {
    b.low[par::second] = least_exponent;
    b.high[par::second] = most_exponent;
  }
  if (is_kinked(model)) {
    b.low[par::shape] = least_ingress;
    b.high[par::shape] = 1.0;
  } else {
    b.low[par::shape] = -max_asymmetry;
    b.high[par::shape] = max_asymmetry;
  }
  return b;
}

// Where the fitted model lies beyond deciding_depth of its depth below or
// above its baseline, as offsets from its centre: worked out from each
// shape's formula (fit_models.h), so that counting the samples in it needs
// no evaluation of the model.
struct Interval {
  double low = 0.0, high = 0.0;
};

Interval deciding_interval(const ModelFit& f) {
  const FitVector& p = f.fit.p;
  const double width = std::exp(p[par::log_width]);
  const double log_level = -std::log(deciding_depth);  // exp(-g) >= level: g <= log_level
  const double z = std::sqrt(2.0 * log_level);         // the Gaussian's |u| / width there
  switch (f.model) {
    case Model::trapezoid: {
      const double ingress = p[par::shape] * width;
      const double half = 0.5 * (width + ingress) - deciding_depth * ingress;
      return {-half, half};
    }
    case Model::lopsided: {
      const double ramp = p[par::shape] * width;
      const double flat_half = 0.5 * (width - ramp);
      return {-flat_half - (1.0 - deciding_depth) * ramp * std::exp(-0.5 * p[par::second]),
              flat_half + (1.0 - deciding_depth) * ramp * std::exp(0.5 * p[par::second])};
    }
    case Model::gaussian:
      return {-width * z, width * z};
    case Model::two_sided:
      return {-width * std::exp(-0.5 * p[par::shape]) * z,
              width * std::exp(0.5 * p[par::shape]) * z};
    case Model::power: {
      const double q = p[par::second];
      const double reach = std::pow(q * log_level, 1.0 / q);
      return {-width * std::exp(-0.5 * p[par::shape]) * reach,
              width * std::exp(0.5 * p[par::shape]) * reach};
    }
    case Model::pulse: {
      // z^2 <= 2 log_level (1 + shape z), z = u / width.
      const double a = 2.0 * log_level, lambda = p[par::shape];
      const double root = std::sqrt(a * a * lambda * lambda + 4.0 * a);
      return {width * 0.5 * (a * lambda - root), width * 0.5 * (a * lambda + root)};
    }
    default: {  // skewed: |log(1 + shape u) / shape| <= z, u = offset / width
      const double lambda = p[par::shape];
      if (std::fabs(lambda) < 1.0e-12) return {-width * z, width * z};
      return {width * std::expm1(-lambda * z) / lambda, width * std::expm1(lambda * z) / lambda};
    }
  }
}

// Counts the samples (of weight above zero) on which the fitted model lies
// beyond deciding_depth of its depth, and those short of it before and
// after: its wings, which fix its baseline.
void count_deciding_samples(const FitSamples& samples, ModelFit& f) {
  const Interval in = deciding_interval(f);
  const double low = f.fit.p[par::centre] + in.low, high = f.fit.p[par::centre] + in.high;
  f.deciding_samples = f.wing_before = f.wing_after = 0;
  for (std::size_t i = 0; i < samples.x.size(); ++i) {
    if (!(samples.w[i] > 0.0)) continue;
    if (samples.x[i] >= low && samples.x[i] <= high) {
      ++f.deciding_samples;
    } else if (samples.x[i] < low) {
      ++f.wing_before;
    } else {
      ++f.wing_after;
    }
  }
}

// AICc's correction over the deciding samples, taken at one spare sample
// where there are fewer: the samples short of a quarter of the depth still
// hold the shape's sides, and a narrow side seen at a handful of samples
// must not rule out the shape that has it.
double small_sample_penalty(const ModelFit& f) {
  const int q = f.fit.parameters - 1 - (f.sloped ? 1 : 0);
  const int room = std::max(f.deciding_samples - q - 1, 1);
  return 2.0 * q * (q + 1) / room;
}

// Fits one model and judges it: its centre and amplitude must be free of
// their bounds, the amplitude significant, and the centre near where the
// recognized signal has the extremum.
void fit_one(const FitSamples& samples, const SignalShape& signal, double x_low, double x_high,
             int m, double least_width, double flat_chi2, ModelFit& f, const FitVector& start) {
  const FitBounds bounds = bounds_of(f.model, signal.dip, x_low, x_high, least_width);
  std::array<bool, max_fit_parameters> fixed{};
  fixed[par::shape] = f.model == Model::gaussian;
  f.ok = fit_least_squares(samples, f.model, f.sloped, start, bounds, fixed, f.fit);
  if (!f.ok) return;
  const int p = f.fit.parameters;
  if (m <= p + 1 || !(f.fit.chi2 > 0.0)) {
    f.ok = false;
    return;
  }
  count_deciding_samples(samples, f);
  f.bic = m * std::log(f.fit.chi2 / m) + p * std::log(double(m)) + prior_penalty(f.model) +
          small_sample_penalty(f);
  const double scale = f.fit.chi2 / (m - p);
  const double var_c = f.fit.inverse[par::centre][par::centre] * scale;
  f.centre_error = std::sqrt(var_c);
  const double c = f.fit.p[par::centre];
  f.extremum = c;
  f.extremum_error = f.centre_error;
  const double reach = std::max(signal.after - signal.before, least_width);
  f.ok = !f.fit.held[par::centre] && !f.fit.held[par::amplitude] && var_c > 0.0 &&
         std::isfinite(var_c) && flat_chi2 - f.fit.chi2 > least_improvement * scale &&
         c >= signal.before - reach && c <= signal.after + reach;
  // A power model whose exponent sits at a bound asks for a cusp sharper
  // or a bottom flatter than it can be: the trapezoid's shapes, not its.
  if (f.model == Model::power && f.fit.held[par::second]) f.ok = false;
}

// The recognized signal is smoothed, so its ingress is too long, and a
// kinked model's chi2 has more than one valley: f (its model and baseline
// set) is fitted from `start`, from a short and from a V-shaped ingress,
// and keeps the least chi2.  With `spare_alike` the V-shaped start is
// spared when the first two end in the same valley.
template <class Fit>
void fit_from_three_ingresses(ModelFit& f, const FitVector& start, bool spare_alike,
                              const Fit& fit) {
  fit(f, start);
  double previous = f.ok ? f.fit.chi2 : HUGE_VAL;
  for (const double ingress : {0.15, 1.0}) {
    ModelFit again = f;
    FitVector other = start;
    other[par::shape] = ingress;
    fit(again, other);
    const double reached = again.ok ? again.fit.chi2 : HUGE_VAL;
    if (again.ok && (!f.ok || again.fit.chi2 < f.fit.chi2)) f = again;
    if (spare_alike && std::fabs(reached - previous) <= 1.0e-6 * reached) break;
    previous = reached;
  }
}

// The best trusted kinked model against the best smooth one.  When the data
// cannot tell them apart (their criteria within indistinct_bic), the one
// whose centre has the less expected squared error: its own variance plus
// its squared distance from the other's centre, weighted as the criterion
// makes the other model probable.  Only the two are weighed: the smooth
// models describe alike shapes, and counting each of them would let their
// number outvote the trapezoid.  (The smooth models among themselves are
// told apart by the criterion alone: their variances are alike, and
// choosing the least of alike noisy variances would pick errors that are
// too small by chance.)
//
// Against a flat-bottomed trapezoid, a smooth model is taken only when it
// also fits plainly better, by least_improvement times the residual
// variance, as a slope or lopsided ramps must, where its centre is a
// different answer rather than a refinement: far from the trapezoid's
// (beyond distinct_centres of the combined variances), or fitted where the
// window shows little of its wings, so that its baseline and width are
// guesses: decided without any wing of its own (every sample beyond a
// quarter of its depth: a window from contact to contact), or with fewer
// than little_wing of the samples in its wings where the window cuts one of
// the trapezoid's ramps (no sample beyond it on that side).  A trapezoid
// cut so is still held by its other ramp and its symmetry; a smooth model
// has only its asymmetry to match the cut side with.  A flat-bottomed
// eclipse seen from contact to contact is matched by some asymmetric smooth
// shape by chance, and its centre then lands far off.
//
// A far centre alone does not hold back a smooth model that the criterion
// prefers strongly (by more than indistinct_bic) on at least
// least_deciding_per_parameter deciding samples a parameter: there the far
// centre is the answer, as on a noisy fast-rise peak, where a flat-topped
// trapezoid laid over the slow decay lies far past the peak, and the smooth
// shape fits better by far more than chance gives, yet not plainly.  On
// fewer deciding samples a strong preference is still often an asymmetry of
// chance (a symmetric dip of 30 samples at 10 % noise).
double expected_loss(const ModelFit& f, const ModelFit& other) {
  const double other_probability = 1.0 / (1.0 + std::exp(0.5 * (other.bic - f.bic)));
  const double d = other.fit.p[par::centre] - f.fit.p[par::centre];
  return f.centre_error * f.centre_error + other_probability * d * d;
}

bool flat_bottomed(const ModelFit& f) {
  return is_kinked(f.model) && f.fit.p[par::shape] <= flat_ingress;
}

// Chooses between the best kinked and the best smooth model; true when a
// trapezoid is kept by the guard on different answers.
bool choose_kinked_or_smooth(ModelChoice& choice) {
  const ModelFit& chosen = choice.fits[at(choice.chosen)];
  if (chosen.sloped) return false;
  // The best of the other kind.
  int other = -1;
  for (int i = 0; i < model_count; ++i) {
    const ModelFit& f = choice.fits[at(i)];
    if (!f.ok || is_kinked(f.model) == is_kinked(chosen.model)) continue;
    if (other < 0 || f.bic < choice.fits[at(other)].bic) other = i;
  }
  if (other < 0) return false;
  const bool kinked_chosen = is_kinked(chosen.model);
  const int kinked_index = kinked_chosen ? choice.chosen : other;
  const int smooth_index = kinked_chosen ? other : choice.chosen;
  const ModelFit& kinked = choice.fits[at(kinked_index)];
  const ModelFit& smooth = choice.fits[at(smooth_index)];
  const double d = smooth.fit.p[par::centre] - kinked.fit.p[par::centre];
  const double kinked_var = kinked.centre_error * kinked.centre_error;
  const double smooth_var = smooth.centre_error * smooth.centre_error;
  const bool smooth_taken = std::fabs(kinked.bic - smooth.bic) <= indistinct_bic
                                ? expected_loss(smooth, kinked) < expected_loss(kinked, smooth)
                                : !kinked_chosen;
  const double variance = smooth.fit.chi2 / (choice.samples - smooth.fit.parameters);
  const bool wingless = smooth.deciding_samples >= choice.samples;
  const bool cut = (kinked.wing_before == 0 || kinked.wing_after == 0) &&
                   smooth.wing_before + smooth.wing_after < little_wing * choice.samples;
  const bool preferred =
      kinked.bic - smooth.bic > indistinct_bic &&
      smooth.deciding_samples >= least_deciding_per_parameter * smooth.fit.parameters;
  const bool distinct = d * d > distinct_centres * (kinked_var + smooth_var) && !preferred;
  const bool far =
      kinked.model == Model::trapezoid && flat_bottomed(kinked) && (distinct || wingless || cut);
  const bool plain = kinked.fit.chi2 - smooth.fit.chi2 >= least_improvement * variance;
  const bool smooth_wins = smooth_taken && (!far || plain);
  choice.chosen = smooth_wins ? smooth_index : kinked_index;
  return !smooth_wins && far;
}

// The centre of the trusted models that are smooth or trapezoids without a
// flat bottom, weighted as the criterion makes each probable.  Where the
// data cannot tell a symmetric from an asymmetric shape, or a smooth one
// from a V, one shape alone is either biased or noisy, and which one wins
// is left to chance; their weighted centre is neither as far off.  A
// flat-bottomed trapezoid keeps its own centre: its kinks decide it far
// more sharply than any smooth shape's.
double weighted_centre(const ModelChoice& choice, bool keep_own) {
  const ModelFit& chosen = choice.fits[at(choice.chosen)];
  if (chosen.sloped || keep_own || flat_bottomed(chosen)) return chosen.extremum;
  double best = HUGE_VAL;
  for (int i = 0; i < model_count; ++i) {
    const ModelFit& f = choice.fits[at(i)];
    if (f.ok && !flat_bottomed(f)) best = std::min(best, f.bic);
  }
  double weights = 0.0, sum = 0.0;
  for (int i = 0; i < model_count; ++i) {
    const ModelFit& f = choice.fits[at(i)];
    if (!f.ok || flat_bottomed(f)) continue;
    const double w = std::exp(-0.5 * (f.bic - best));
    weights += w;
    sum += w * f.fit.p[par::centre];
  }
  return sum / weights;
}

// A smooth shape on a slope has its extremum where the two cancel; without
// one in the window the sloped model describes no extremum there.  The
// extremum moves off the shape's centre only where the fit can see it move:
// where the model there lies beyond its value at the centre by more than
// the fitted curve's own standard error, about the noise times sqrt(p / m).
// A flat-topped shape tilted by a slope of chance would otherwise carry its
// extremum far along its top.
bool place_sloped_extremum(ModelFit& f, int m, double x_low, double x_high) {
  if (is_kinked(f.model)) return true;
  const SlopedExtremum e = sloped_extremum(f.model, f.fit, x_low, x_high);
  if (!e.found) return false;
  const int p = f.fit.parameters;
  const double variance = f.fit.chi2 / (m - p);
  const ShapeEvaluator model(f.model, true, f.fit.p);
  const double gain = std::fabs(model.value(e.x) - model.value(f.fit.p[par::centre]));
  if (gain * gain <= variance * p / m) return true;
  f.extremum = e.x;
  f.extremum_error = std::sqrt(e.variance * variance);
  return true;
}

// The line through the window's first and last eighth of samples, and
// how far the samples stray from it towards the extremum.  The two ends'
// levels are seen to differ beyond three of their standard errors, plainly
// beyond five.
//
// On a trend the samples outside the extremum lie on that one line, and
// each end's own slope is the line's; the wings of an extremum on a level
// baseline, or between unequal sides, rise away from it, and the end
// nearer the extremum slopes against the line.  `one_line` when the two
// ends' own least-squares slopes agree with the line's: their squared
// differences, over their variances from the scatter about the ends' own
// lines, sum to less than chi-square's 1 % point for two degrees of
// freedom.
struct Trend {
  bool seen = false, plain = false;
  bool one_line = false;
  double level = 0.0;  // the line at x = 0
  double slope = 0.0;
  double extremum = 0.0;  // the farthest sample below (dip) or above it
};

Trend ends_trend(const FitSamples& samples, double x_low, double x_high, bool dip) {
  Trend t;
  const double eighth = (x_high - x_low) / 8.0;
  // 0 or 1 for a sample of weight above zero in the first or last eighth.
  const auto end_of = [&](std::size_t i) {
    if (!(samples.w[i] > 0.0)) return -1;
    const double x = samples.x[i];
    return x <= x_low + eighth ? 0 : x >= x_high - eighth ? 1 : -1;
  };
  double n[2] = {}, sx[2] = {}, sy[2] = {};
  for (std::size_t i = 0; i < samples.x.size(); ++i) {
    const int end = end_of(i);
    if (end < 0) continue;
    n[end] += 1.0;
    sx[end] += samples.x[i];
    sy[end] += samples.y[i];
  }
  if (n[0] < 4.0 || n[1] < 4.0) return t;
  double mean_x[2], mean_y[2];
  for (int e = 0; e < 2; ++e) {
    mean_x[e] = sx[e] / n[e];
    mean_y[e] = sy[e] / n[e];
  }
  // Each end's sums of squares and products about its own means.
  double sxx[2] = {}, sxy[2] = {}, syy[2] = {};
  for (std::size_t i = 0; i < samples.x.size(); ++i) {
    const int end = end_of(i);
    if (end < 0) continue;
    const double dx = samples.x[i] - mean_x[end], dy = samples.y[i] - mean_y[end];
    sxx[end] += dx * dx;
    sxy[end] += dx * dy;
    syy[end] += dy * dy;
  }
  double error2 = 0.0;
  for (int e = 0; e < 2; ++e) error2 += syy[e] / n[e] / (n[e] - 1.0);
  const double rise = mean_y[1] - mean_y[0];
  t.seen = rise * rise > 9.0 * error2 && mean_x[1] > mean_x[0];
  if (!t.seen) return t;
  t.plain = rise * rise > 25.0 * error2;
  t.slope = rise / (mean_x[1] - mean_x[0]);
  t.level = mean_y[0] - t.slope * mean_x[0];
  for (std::size_t i = 0; i < samples.x.size(); ++i) {
    const double d = samples.y[i] - (t.level + t.slope * samples.x[i]);
    t.extremum = dip ? std::min(t.extremum, d) : std::max(t.extremum, d);
  }
  if (sxx[0] > 0.0 && sxx[1] > 0.0) {
    double scatter = 0.0, disagreement = 0.0;
    for (int e = 0; e < 2; ++e) {
      const double own = sxy[e] / sxx[e];
      scatter += syy[e] - own * sxy[e];
      disagreement += (own - t.slope) * (own - t.slope) * sxx[e];
    }
    const double variance = scatter / (n[0] + n[1] - 4.0);
    t.one_line = variance > 0.0 && disagreement < one_line_chi2 * variance;
  }
  return t;
}

// Whether the model leaves plainly more scatter than the noise: its
// residual variance against half the mean square of the differences of
// samples neighbouring in time, which a smooth extremum sampled densely
// hardly raises; by five standard errors of the variance.
bool misfit(const FitSamples& samples, const ModelFit& f, int m) {
  const std::vector<std::size_t> order = time_order(samples);
  double squares = 0.0;
  int pairs = 0;
  for (std::size_t j = 1; j < order.size(); ++j) {
    const std::size_t a = order[j - 1], b = order[j];
    if (!(samples.w[a] > 0.0) || !(samples.w[b] > 0.0)) continue;
    const double d = samples.y[b] - samples.y[a];
    squares += d * d / (1.0 / samples.w[a] + 1.0 / samples.w[b]);
    ++pairs;
  }
  if (pairs < 8) return false;
  const double noise = squares / pairs;
  const double variance = f.fit.chi2 / (m - f.fit.parameters);
  return variance > noise * (1.0 + 5.0 * std::sqrt(2.0 / m));
}

}  // namespace

SignalShape signal_shape(const Result& base, double origin, double scale) {
  Dip dip;
  dip.n = base.grid;
  for (int j = 0; j < dip.n; ++j) {
    const double v = base.signal_values[at(j)];
    dip.t[at(j)] = (double(base.signal_times[at(j)]) - origin) / scale;
    dip.g[at(j)] = base.flipped ? -v : v;
  }
  for (int j = 1; j < dip.n; ++j) {
    if (dip.g[at(j)] < dip.g[at(dip.lowest)]) dip.lowest = j;
  }
  dip.low = dip.g[at(dip.lowest)];
  dip.high = *std::max_element(dip.g.begin(), dip.g.begin() + dip.n);
  SignalShape s;
  s.dip = !base.flipped;
  s.baseline = base.flipped ? -dip.high : dip.high;
  s.depth = dip.high - dip.low;
  s.extremum = (double(base.to) - origin) / scale;
  dip.crossings(0.5, s.before, s.after);
  double b1 = 0.0, a1 = 0.0, b3 = 0.0, a3 = 0.0;
  dip.crossings(0.25, b1, a1);
  dip.crossings(0.75, b3, a3);
  s.ingress = std::max((a3 - b3) - (a1 - b1), 0.0);
  return s;
}

void choose_model(const FitSamples& samples, const SignalShape& signal, double x_low, double x_high,
                  ModelChoice& choice) {
  int m = 0;
  for (const double w : samples.w) m += w > 0.0 ? 1 : 0;
  choice.samples = m;
  choice.chosen = -1;
  const double least_width = (x_high - x_low) / std::max(m, 1);
  // chi2 of a constant, the weighted mean.
  double sw = 0.0, swy = 0.0;
  for (std::size_t i = 0; i < samples.y.size(); ++i) {
    sw += samples.w[i];
    swy += samples.w[i] * samples.y[i];
  }
  double flat_chi2 = 0.0;
  for (std::size_t i = 0; i < samples.y.size(); ++i) {
    const double d = samples.y[i] - swy / sw;
    flat_chi2 += samples.w[i] * d * d;
  }
  // f (its model and baseline set) fitted from `start`.
  const auto fit = [&](ModelFit& f, const FitVector& start) {
    fit_one(samples, signal, x_low, x_high, m, least_width, flat_chi2, f, start);
  };
  constexpr Model models[model_count] = {Model::trapezoid, Model::two_sided, Model::skewed,
                                         Model::pulse,     Model::gaussian,  Model::power,
                                         Model::lopsided};
  for (int i = 0; i < model_count; ++i) {
    ModelFit& f = choice.fits[at(i)];
    f = {};
    f.model = models[i];
    FitVector start = start_of(f.model, signal, least_width);
    // The power model starts where two_sided (its exponent 2) ended.
    if (f.model == Model::power && choice.fits[1].ok) {
      start = choice.fits[1].fit.p;
      start[par::second] = 2.0;
    }
    // Lopsided starts where the trapezoid (its ramps alike) ended.
    if (f.model == Model::lopsided && choice.fits[0].ok) {
      start = choice.fits[0].fit.p;
      start[par::second] = 0.0;
    }
    if (f.model == Model::trapezoid) {
      fit_from_three_ingresses(f, start, true, fit);
    } else {
      fit(f, start);
    }
    // Lopsided ramps are taken only when they are plain, as a slope is: an
    // eclipse's are alike, and ramps lopsided by chance only move the centre.
    if (f.model == Model::lopsided && f.ok &&
        !(choice.fits[0].ok && choice.fits[0].fit.chi2 - f.fit.chi2 >
                                   least_improvement * f.fit.chi2 / (m - f.fit.parameters))) {
      f.ok = false;
    }
    if (f.ok && (choice.chosen < 0 || f.bic < choice.fits[at(choice.chosen)].bic)) {
      choice.chosen = i;
    }
  }
  ModelFit& sloped = choice.fits[model_count];
  sloped = {};
  if (choice.chosen < 0) return;
  const int best_index = choice.chosen;
  const ModelFit& best = choice.fits[at(best_index)];
  // A model on a sloping baseline from `from`, fitted; a trapezoid from
  // each of its ingresses when `every_ingress`, as on a level baseline.
  const auto fit_sloped = [&](Model model, const FitVector& from, bool every_ingress) {
    ModelFit trial;
    trial.model = model;
    trial.sloped = true;
    if (every_ingress && model == Model::trapezoid) {
      fit_from_three_ingresses(trial, from, false, fit);
    } else {
      fit(trial, from);
    }
    return trial;
  };
  // A sloped model is taken when it fits plainly better than `base_chi2`
  // (its own level fit, or the best model's) and has an extremum; against
  // another model than its own, also when it is better by the criterion
  // than the best so far, and plainly better than the best model, as a
  // smooth shape must be against a flat bottom.
  const auto take_sloped = [&](ModelFit trial, double base_chi2, bool rival) {
    const double plain = least_improvement * trial.fit.chi2 / (m - trial.fit.parameters);
    if (!trial.ok || !(base_chi2 - trial.fit.chi2 > plain) ||
        !place_sloped_extremum(trial, m, x_low, x_high)) {
      return;
    }
    if (rival && (trial.bic >= (sloped.ok ? sloped.bic : best.bic) ||
                  !(best.fit.chi2 - trial.fit.chi2 > plain))) {
      return;
    }
    // A trapezoid against a smooth shape on the slope: plainly better too,
    // as a smooth one must be against the trapezoid on a level baseline.
    if (rival && is_kinked(trial.model) && sloped.ok && !is_kinked(sloped.model) &&
        !(sloped.fit.chi2 - trial.fit.chi2 > plain)) {
      return;
    }
    sloped = trial;
    choice.chosen = model_count;
  };
  // The best model again with a sloping baseline, from where it ended.
  // Fitted only when a slope could plausibly be plain (its first-order gain
  // at least half the threshold), and taken only when it is plain: a
  // constant baseline is the common case, and a slope of chance would only
  // add scatter to the centre.
  {
    FitVector from = best.fit.p;
    from[par::slope] = 0.0;
    const double variance = best.fit.chi2 / (m - best.fit.parameters - 1);
    if (gauss_newton_gain(samples, best.model, true, from) >= 0.5 * least_improvement * variance) {
      take_sloped(fit_sloped(best.model, from, false), best.fit.chi2, false);
    }
  }
  // On a trend, the shapes fitted on the level baseline bend to follow it,
  // and none starts near its own shape on the slope: where the window's ends
  // lie on one line, or the trend is plain and the best level shape leaves
  // plainly more scatter than the noise, the Gaussian, the two
  // half-Gaussians and the trapezoid (from each of its ingresses, as on a
  // level baseline) start again from the trend of the window's ends.
  if (const Trend trend = ends_trend(samples, x_low, x_high, signal.dip);
      trend.seen && (trend.one_line || (trend.plain && misfit(samples, best, m)))) {
    for (const Model model : {Model::gaussian, Model::two_sided, Model::trapezoid}) {
      FitVector from = start_of(model, signal, least_width);
      from[par::baseline] = trend.level;
      from[par::slope] = trend.slope;
      from[par::amplitude] = trend.extremum;
      take_sloped(fit_sloped(model, from, true), best.fit.chi2, true);
    }
  }
  const bool keep_own = choose_kinked_or_smooth(choice);
  choice.centre = weighted_centre(choice, keep_own);
}

}  // namespace quer4::detail
