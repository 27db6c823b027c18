// The fitted estimate: it reaches the timing floor on eclipses, its timing
// error covers the truth on a small seeded grid, it uses every sample, it
// does not depend on the times' origin and units, and it falls back to the
// nets' To, saying so, when there is no shape to fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "core/fit_models.h"
#include "core/fit_timing_error.h"
#include "core/least_squares.h"
#include "core/model_choice.h"
#include "core/sloped_extremum.h"
#include "quer4/quer4.h"
#include "study_shapes.h"

namespace {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  double uniform() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1.0p-53;
  }
  double normal() {  // Box-Muller
    const double a = 1.0 - uniform(), b = uniform();
    return std::sqrt(-2.0 * std::log(a)) * std::cos(6.283185307179586 * b);
  }

 private:
  std::uint64_t state_;
};

// An eclipse of depth 0.1 on a baseline of 1: duration from mid-ingress to
// mid-egress d, ingress tau (tau = d: a V).
double eclipse(double u, double d, double tau) {
  const double a = std::fabs(u);
  if (a <= 0.5 * (d - tau)) return 0.9;
  if (a >= 0.5 * (d + tau)) return 1.0;
  return 1.0 - 0.1 * (0.5 * (d + tau) - a) / tau;
}

struct Series {
  std::vector<float> t, y;
  double truth = 0.0;
};

// The eclipse seen at a cadence over a window `span` times its first-to-last
// contact, the truth within `offset` of the window's middle.
Series eclipse_series(double tau, double noise, Random& random, double span = 2.0,
                      double offset = 0.01) {
  const double d = 0.10, cadence = 0.0024;
  const double window = span * (d + tau);
  Series s;
  s.truth = 0.5 * window + (2.0 * random.uniform() - 1.0) * offset;
  for (double x = random.uniform() * cadence; x < window; x += cadence) {
    s.t.push_back(static_cast<float>(x));
    s.y.push_back(static_cast<float>(eclipse(x - s.truth, d, tau) + noise * random.normal()));
  }
  return s;
}

quer4::Result fit(const Series& s, quer4::Extremum extremum = quer4::Extremum::minimum) {
  quer4::Options o;
  o.method = quer4::Method::fit;
  o.timing_error = true;
  o.extremum = extremum;
  return quer4::estimate(s.t, s.y, o);
}

struct Misses {
  double squares = 0.0, error_squares = 0.0;
  int n = 0, within_one = 0, within_two = 0;
  void add(double miss, float error) {
    ASSERT_TRUE(std::isfinite(error) && error > 0.0f);
    squares += miss * miss;
    error_squares += double(error) * error;
    ++n;
    within_one += std::fabs(miss) <= error ? 1 : 0;
    within_two += std::fabs(miss) <= 2.0 * error ? 1 : 0;
  }
  double rms() const { return std::sqrt(squares / n); }
  double error_rms() const { return std::sqrt(error_squares / n); }
  double one() const { return double(within_one) / n; }
  double two() const { return double(within_two) / n; }
};

TEST(Fit, ReachesTheTimingFloorOnFlatAndVShapedEclipses) {
  for (const double tau : {0.02, 0.10}) {
    SCOPED_TRACE(tau);
    const double noise = 0.005;
    const double floor = noise / 0.1 * std::sqrt(tau * 0.0024 / 2.0);
    Random random(tau == 0.02 ? 11 : 12);
    Misses m;
    for (int i = 0; i < 100; ++i) {
      const Series s = eclipse_series(tau, noise, random);
      const quer4::Result r = fit(s);
      ASSERT_EQ(r.status, quer4::Status::ok);
      EXPECT_EQ(r.method, quer4::Method::fit);
      EXPECT_EQ(r.model, quer4::Model::trapezoid);
      m.add(r.to - s.truth, r.timing_error);
    }
    EXPECT_LT(m.rms(), 1.3 * floor);
    EXPECT_GT(m.one(), 0.55);
    EXPECT_LT(m.one(), 0.82);
    EXPECT_GT(m.two(), 0.88);
  }
}

// On a trend as steep as the eclipse is deep over the window, as an airmass
// or a star's own variation gives: the level models bend to follow it, and
// the trapezoid on a slope is found from the trend of the window's ends.
// (From the level models alone the flat bottom was missed by 19 to 26
// floors.)
TEST(Fit, EclipseOnATrendStaysNearTheFloor) {
  for (const double tau : {0.02, 0.10}) {
    for (const double trend : {0.05, 0.1}) {
      SCOPED_TRACE(testing::Message() << "ingress " << tau << ", trend " << trend);
      const double noise = 0.005;
      const double floor = noise / 0.1 * std::sqrt(tau * 0.0024 / 2.0);
      Random random(tau == 0.02 ? 13 : 14);
      Misses m;
      for (int i = 0; i < 40; ++i) {
        Series s = eclipse_series(tau, noise, random);
        const float window = s.t.back() - s.t.front();
        for (std::size_t j = 0; j < s.t.size(); ++j) {
          s.y[j] += static_cast<float>(trend * (s.t[j] - s.t.front()) / window);
        }
        const quer4::Result r = fit(s);
        ASSERT_EQ(r.status, quer4::Status::ok);
        EXPECT_TRUE(r.sloped);
        m.add(r.to - s.truth, r.timing_error);
      }
      EXPECT_LT(m.rms(), 1.5 * floor);
      // The error was 30 floors when the fits on a level baseline, bent by
      // the trend, were read as an asymmetry, and 5-7 while a slope with
      // white residuals was read as the calibration's sloped fits are; it
      // lies at 1.5-2.0 floors here, and a calibration moves it by up to a
      // third.
      EXPECT_LT(m.error_rms(), 2.5 * floor);
      EXPECT_GT(m.one(), 0.45);
    }
  }
}

// At four times the noise, with baseline on both sides, the level models
// bent to follow the trend fit no worse than the noise shows, but the
// window's ends still lie on one line: the shapes on a slope are sought
// from it.  (While only a plain misfit let them be sought, the flat bottom
// was missed by 7.8 floors rms here, 4 in 10 series taking no slope, and
// the V by 2.3, 99 % of its misses within one error.)
TEST(Fit, EclipseOnATrendAtLowSignalToNoiseTakesTheSlope) {
  for (const double tau : {0.02, 0.10}) {
    SCOPED_TRACE(testing::Message() << "ingress " << tau);
    const double noise = 0.02, trend = 0.05;
    const double floor = noise / 0.1 * std::sqrt(tau * 0.0024 / 2.0);
    Random random(tau == 0.02 ? 15 : 16);
    Misses m;
    int sloped = 0;
    for (int i = 0; i < 200; ++i) {
      Series s = eclipse_series(tau, noise, random);
      const float window = s.t.back() - s.t.front();
      const double sign = i % 2 == 0 ? 1.0 : -1.0;
      for (std::size_t j = 0; j < s.t.size(); ++j) {
        s.y[j] += static_cast<float>(sign * trend * (s.t[j] - s.t.front()) / window);
      }
      const quer4::Result r = fit(s);
      ASSERT_EQ(r.status, quer4::Status::ok);
      sloped += r.sloped ? 1 : 0;
      m.add(r.to - s.truth, r.timing_error);
    }
    EXPECT_LT(m.rms(), (tau == 0.02 ? 5.0 : 2.0) * floor);
    if (tau == 0.02) {
      EXPECT_GT(sloped, 170);
    }
    EXPECT_GT(m.one(), 0.5);
    EXPECT_LT(m.one(), 0.85);
    EXPECT_GT(m.two(), 0.88);
  }
}

// Seen from first to last contact at a low signal-to-noise, a flat bottom
// is matched by some asymmetric smooth shape by chance now and then; such a
// shape must not put the centre far from the trapezoid's.
TEST(Fit, FlatBottomSeenFromContactToContactStaysNearTheFloor) {
  const double tau = 0.02, noise = 0.02;
  const double floor = noise / 0.1 * std::sqrt(tau * 0.0024 / 2.0);
  Random random(21);
  Misses m;
  for (int i = 0; i < 300; ++i) {
    const Series s = eclipse_series(tau, noise, random, 1.0, 0.0012);
    const quer4::Result r = fit(s);
    ASSERT_EQ(r.status, quer4::Status::ok);
    m.add(r.to - s.truth, r.timing_error);
  }
  // Before the guard on far smooth centres a few such series landed some
  // ten floors off and took it to 2.9; before the asymmetric smooth models
  // shared one prior to 2.1, and before a smooth shape without wings of its
  // own had to fit plainly better, to 1.6.
  EXPECT_LT(m.rms(), 1.5 * floor);
  EXPECT_GT(m.one(), 0.55);
  EXPECT_GT(m.two(), 0.88);
}

// The same window with the eclipse up to a tenth of its duration off the
// middle: the window then cuts part of one ramp, and a smooth shape matches
// the cut side with an asymmetry of chance.
TEST(Fit, FlatBottomCutByTheWindowStaysNearTheFloor) {
  const double tau = 0.02, noise = 0.02;
  const double floor = noise / 0.1 * std::sqrt(tau * 0.0024 / 2.0);
  Random random(22);
  Misses m;
  double worst = 0.0;
  for (int i = 0; i < 300; ++i) {
    const Series s = eclipse_series(tau, noise, random, 1.0, 0.01);
    const quer4::Result r = fit(s);
    ASSERT_EQ(r.status, quer4::Status::ok);
    m.add(r.to - s.truth, r.timing_error);
    worst = std::max(worst, std::fabs(r.to - s.truth));
  }
  // Before a smooth shape had to fit plainly better where the window cuts
  // a ramp and shows little of its wings: 2.0 floors, the worst 23 off.
  EXPECT_LT(m.rms(), 1.6 * floor);
  EXPECT_LT(worst, 12.0 * floor);
  EXPECT_GT(m.one(), 0.55);
  EXPECT_GT(m.two(), 0.88);
}

// A fast-rise slow-decay peak at 30 % noise: a flat-topped trapezoid laid
// over the slow decay fits it worse than the smooth shapes, by more than
// chance gives yet not plainly, and its centre lies far past the peak; it
// must not be kept for being far.
TEST(Fit, NoisyFastRisePeakIsNotTakenForAFlatTop) {
  Random random(31);
  int gross = 0, count = 0;
  for (const int n : {60, 120}) {
    for (int i = 0; i < 100; ++i) {
      Series s;
      s.truth = 0.5 + 0.2 * random.uniform();
      for (int j = 0; j < n; ++j) {
        const double x = random.uniform();
        s.t.push_back(static_cast<float>(x));
        s.y.push_back(
            static_cast<float>(shape_value(Shape::peak, x - s.truth) + 0.3 * random.normal()));
      }
      const quer4::Result r = fit(s, quer4::Extremum::maximum);
      ASSERT_EQ(r.status, quer4::Status::ok);
      gross += std::fabs(r.to - s.truth) > 0.1 ? 1 : 0;
      ++count;
    }
  }
  // Kept for being far, the trapezoid missed by more than 0.1 in 27 of them.
  EXPECT_LT(gross, 0.1 * count);
}

// A Gaussian dip on a trend, as a valley between a low and a high side has
// it: the level models bend to follow the trend, the sloped Gaussian is
// found only from the trend of the window's ends, and the model's extremum
// lies where the slope and the dip's own derivative cancel, down the low
// side of the dip's centre.  (On the level models alone, a trapezoid with
// lopsided ramps was taken and missed by 0.03 to 0.06.)
double sloped_dip(double x, double slope, double centre) {
  const double u = (x - centre) / 0.15;
  return 1.0 + slope * (x - 0.5) - 0.6 * std::exp(-0.5 * u * u);
}

// The noiseless curve's minimum, by bisection on its derivative.
double sloped_dip_minimum(double slope, double centre) {
  double low = centre - 0.15, high = centre;
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (low + high), h = 1e-7;
    const double derivative =
        sloped_dip(mid + h, slope, centre) - sloped_dip(mid - h, slope, centre);
    (derivative < 0.0 ? low : high) = mid;
  }
  return 0.5 * (low + high);
}

TEST(Fit, DipOnATrendIsTheSlopedModelsExtremum) {
  Random random(47);
  constexpr double slope = 0.8;
  Misses misses;
  double shift = 0.0;
  for (int i = 0; i < 20; ++i) {
    const double centre = 0.45 + 0.1 * random.uniform();
    Series s;
    s.truth = sloped_dip_minimum(slope, centre);
    shift = centre - s.truth;
    for (int j = 0; j < 200; ++j) {
      const double x = (j + random.uniform()) / 200.0;
      s.t.push_back(static_cast<float>(x));
      s.y.push_back(static_cast<float>(sloped_dip(x, slope, centre) + 0.005 * random.normal()));
    }
    const quer4::Result r = fit(s);
    ASSERT_EQ(r.status, quer4::Status::ok);
    EXPECT_TRUE(r.sloped);
    misses.add(r.to - s.truth, r.timing_error);
  }
  // The dip's centre lies 0.031 off; the model's extremum is the truth.
  ASSERT_GT(shift, 0.03);
  EXPECT_LT(misses.rms(), 0.1 * shift);
  EXPECT_GE(misses.one(), 0.5);
}

// The extremum of a sloped Gaussian: where the slope cancels its derivative,
// and none where the slope is steeper than the dip anywhere.
TEST(Fit, SlopedExtremumIsWhereTheSlopeCancelsTheShape) {
  quer4::detail::LeastSquaresFit fit;
  namespace par = quer4::detail::par;
  fit.p[par::baseline] = 1.0;
  fit.p[par::amplitude] = -0.3;
  fit.p[par::centre] = 0.0;
  fit.p[par::log_width] = std::log(0.08);
  for (int j = 0; j < quer4::detail::max_fit_parameters; ++j) fit.inverse[j][j] = 1e-4;
  for (const double slope : {-1.2, 0.4, 1.2}) {
    SCOPED_TRACE(slope);
    fit.p[par::slope] = slope;
    const auto e = quer4::detail::sloped_extremum(quer4::Model::gaussian, fit, -0.5, 0.5);
    ASSERT_TRUE(e.found);
    // slope = 0.3 u / w^2 exp(-u^2 / 2 w^2) at u = -x
    const double u = -e.x / 0.08;
    EXPECT_NEAR(0.3 / 0.08 * u * std::exp(-0.5 * u * u), slope, 1e-9);
    EXPECT_GT(e.variance, 0.0);
  }
  // The dip is at its steepest 0.3 / 0.08 exp(-1/2) = 2.27.
  fit.p[par::slope] = 2.5;
  EXPECT_FALSE(quer4::detail::sloped_extremum(quer4::Model::gaussian, fit, -0.5, 0.5).found);
}

// The grid's three shapes (study_shapes.h) with the extremum at 0.5 to 0.7,
// and the flare with its maximum at 0.3 to 0.4: no model has the flare's
// falling top, and a fitted centre slides along it.
// On each shape, at noises of 1 % to 30 % and 60 or 200 samples at random
// times: the share of misses within one timing error and within two.  The
// grid's shapes are held to their targets (68 % +- 7 % within one, 93 %
// within two), widened by what 240 series leave to chance (3 points).  A
// calibration that widened every dip looking symmetric for the bias of
// mildly asymmetric ones held 80 % of the symmetric dip's misses here.  On
// the flare, where no model has the series' shape, the raw error held 24 %
// within one and 39 % within two; calibrated, it must come near the
// targets.
TEST(Fit, TimingErrorCoversOnASmallGridOfThreeShapes) {
  struct Case {
    Shape shape;
    double least_one, most_one, least_two;
  };
  const Case cases[] = {{Shape::symmetric_dip, 0.58, 0.78, 0.90},
                        {Shape::asymmetric_dip, 0.58, 0.78, 0.90},
                        {Shape::peak, 0.58, 0.78, 0.90},
                        {Shape::flare, 0.45, 0.85, 0.85}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.shape));
    Misses m;
    Random random(20 + static_cast<int>(c.shape));
    for (const double noise : {0.01, 0.03, 0.1, 0.3}) {
      // The flare's top shows only above the noise.
      if (c.shape == Shape::flare && noise > 0.05) continue;
      for (const int n : {60, 200}) {
        for (int i = 0; i < 30; ++i) {
          Series s;
          s.truth = (c.shape == Shape::flare ? 0.3 : 0.5) + 0.2 * random.uniform();
          std::vector<double> t(static_cast<std::size_t>(n));
          for (double& x : t) x = random.uniform();
          std::sort(t.begin(), t.end());
          for (const double x : t) {
            s.t.push_back(static_cast<float>(x));
            s.y.push_back(
                static_cast<float>(shape_value(c.shape, x - s.truth) + noise * random.normal()));
          }
          const bool dip = c.shape == Shape::symmetric_dip || c.shape == Shape::asymmetric_dip;
          const quer4::Result r = fit(s, dip ? quer4::Extremum::minimum : quer4::Extremum::maximum);
          ASSERT_EQ(r.status, quer4::Status::ok);
          m.add(r.to - s.truth, r.timing_error);
        }
      }
    }
    EXPECT_GT(m.one(), c.least_one);
    EXPECT_LT(m.one(), c.most_one);
    EXPECT_GT(m.two(), c.least_two);
  }
}

// The measures handed out for the calibration are those of the fit that
// estimate() makes, and its timing error is the raw error times the
// calibration's factor for those features.
TEST(Fit, ErrorMeasuresAreThoseOfTheEstimatesFit) {
  Random random(81);
  for (const double tau : {0.02, 0.10}) {
    const Series s = eclipse_series(tau, 0.01, random);
    quer4::Options o;
    o.extremum = quer4::Extremum::minimum;
    quer4::FitErrorMeasures m;
    ASSERT_TRUE(quer4::fit_error_measures(s.t, s.y, o, m));
    const quer4::Result r = fit(s);
    EXPECT_EQ(m.to, r.to);
    EXPECT_EQ(m.timing_error, r.timing_error);
    EXPECT_EQ(m.model, r.model);
    ASSERT_GT(m.raw_error, 0.0);
    quer4::detail::FitFeatures features;
    std::copy(m.values.begin(), m.values.end(), features.begin());
    EXPECT_NEAR(quer4::detail::calibrated_fit_error(m.raw_error / m.span, features) * m.span,
                m.timing_error, 1e-6 * m.timing_error);
  }
  // No shape to fit: no measures.
  Series noise;
  for (int i = 0; i < 200; ++i) {
    noise.t.push_back(static_cast<float>(i));
    noise.y.push_back(static_cast<float>(random.normal()));
  }
  quer4::FitErrorMeasures m;
  EXPECT_FALSE(quer4::fit_error_measures(noise.t, noise.y, {}, m));
}

// Whatever the features (beyond what the calibration saw, infinite, not a
// number), the factor is finite and above zero, and the error is the raw
// error times it.
TEST(Fit, CalibratedErrorIsFiniteAndPositiveForAnyFeatures) {
  for (const double v : {0.0, 1.0, -1.0, 1e300, -1e300, HUGE_VAL, -HUGE_VAL, double(NAN)}) {
    SCOPED_TRACE(v);
    quer4::detail::FitFeatures features;
    features.fill(v);
    const double e = quer4::detail::calibrated_fit_error(1e-3, features);
    EXPECT_TRUE(std::isfinite(e));
    EXPECT_GT(e, 0.0);
    EXPECT_NEAR(quer4::detail::calibrated_fit_error(2e-3, features), 2.0 * e, 1e-12);
  }
}

// A Gaussian dip with a handful of samples on it: one of the several
// asymmetric shapes fits the noise a little better now and then, and its
// centre then lands far off.  The fit keeps within a margin of the least
// error any unbiased estimate has there (the centre's Cramer-Rao bound,
// noise sqrt(2 width / (n sqrt(pi))) for n samples spread evenly over a
// window of 1); choosing among the shapes by BIC alone took it to 2.3 and
// 1.65 times that.
TEST(Fit, SparseSymmetricDipIsNotGivenAnAsymmetryOfChance) {
  const double noise = 0.1, width = 0.1;
  for (const auto& [n, margin] : {std::pair{30, 2.0}, std::pair{60, 1.45}}) {
    SCOPED_TRACE(n);
    Random random(81 + n);
    double squares = 0.0;
    int count = 0;
    for (int i = 0; i < 300; ++i) {
      Series s;
      s.truth = 0.5 + 0.2 * random.uniform();
      std::vector<double> t(static_cast<std::size_t>(n));
      for (double& x : t) x = random.uniform();
      std::sort(t.begin(), t.end());
      for (const double x : t) {
        s.t.push_back(static_cast<float>(x));
        s.y.push_back(static_cast<float>(shape_value(Shape::symmetric_dip, x - s.truth) +
                                         noise * random.normal()));
      }
      const quer4::Result r = fit(s);
      ASSERT_EQ(r.status, quer4::Status::ok);
      squares += (r.to - s.truth) * (r.to - s.truth);
      ++count;
    }
    const double bound = noise * std::sqrt(2.0 * width / (n * std::sqrt(3.141592653589793)));
    EXPECT_LT(std::sqrt(squares / count), margin * bound);
  }
}

// A seasonal minimum seen at 12 or 13 even samples a period: each shape
// parameter is decided by the few samples in the dip, not by all m, and a
// criterion that asked log m of each let shapes that fit the noise win.
// The fit keeps within a margin of the Cramer-Rao bound of a cosine's
// phase, noise / (pi sqrt(n / 2)); BIC alone took it to 1.8-2.2 times that.
TEST(Fit, SeasonalMinimumOfAFewSamplesNearsItsBound) {
  const double noise = 0.02;
  for (const int n : {12, 13}) {
    SCOPED_TRACE(n);
    Random random(91 + n);
    double squares = 0.0;
    int count = 0;
    for (int i = 0; i < 200; ++i) {
      const double phase = random.uniform();
      Series s;
      s.truth = 0.5 + (random.uniform() - 0.5) / n;
      for (int j = 0; j < n; ++j) {
        const double x = (j + phase) / n;
        s.t.push_back(static_cast<float>(x));
        s.y.push_back(static_cast<float>(0.5 * (1.0 - std::cos(6.283185307179586 * (x - s.truth))) +
                                         noise * random.normal()));
      }
      const quer4::Result r = fit(s);
      ASSERT_EQ(r.status, quer4::Status::ok);
      EXPECT_EQ(r.method, quer4::Method::fit);
      squares += (r.to - s.truth) * (r.to - s.truth);
      ++count;
    }
    const double bound = noise / (3.141592653589793 * std::sqrt(n / 2.0));
    EXPECT_LT(std::sqrt(squares / count), 1.6 * bound);
  }
}

// The samples that decide a model's shape are counted from each shape's
// formula; they must be those on which the model itself lies beyond a
// quarter of its depth, for every model fitted, sloped or not, and its wings
// the others before and after its centre.
TEST(Fit, DecidingSamplesAreWhereTheModelLiesDeep) {
  Random random(101);
  int compared = 0;
  for (const Shape shape : {Shape::symmetric_dip, Shape::asymmetric_dip, Shape::peak}) {
    for (int i = 0; i < 4; ++i) {
      Series s;
      s.truth = 0.4 + 0.2 * random.uniform();
      for (int j = 0; j < 150; ++j) {
        const double x = random.uniform();
        s.t.push_back(static_cast<float>(x));
        s.y.push_back(static_cast<float>(shape_value(shape, x - s.truth) + 0.3 * x * (i % 2) +
                                         0.05 * random.normal()));
      }
      quer4::Options o;
      o.extremum = shape == Shape::peak ? quer4::Extremum::maximum : quer4::Extremum::minimum;
      const quer4::Result nets = quer4::estimate(s.t, s.y, o);
      ASSERT_EQ(nets.status, quer4::Status::ok);
      std::vector<double> x(s.t.begin(), s.t.end()), y(s.y.begin(), s.y.end()), w(x.size(), 1.0);
      const double origin = nets.to;
      for (double& v : x) v -= origin;
      const quer4::detail::FitSamples samples{x, y, w};
      quer4::detail::ModelChoice choice;
      const double low = *std::min_element(x.begin(), x.end());
      const double high = *std::max_element(x.begin(), x.end());
      quer4::detail::choose_model(samples, quer4::detail::signal_shape(nets, origin, 1.0), low,
                                  high, choice);
      for (const quer4::detail::ModelFit& f : choice.fits) {
        if (f.model == quer4::Model::none || f.fit.parameters == 0) {
          continue;
        }
        const quer4::detail::ShapeEvaluator model(f.model, f.sloped, f.fit.p);
        int deep = 0, before = 0, after = 0;
        for (const double v : x) {
          const double base = f.fit.p[quer4::detail::par::baseline] +
                              (f.sloped ? f.fit.p[quer4::detail::par::slope] * v : 0.0);
          if ((model.value(v) - base) / f.fit.p[quer4::detail::par::amplitude] >= 0.25) {
            ++deep;
          } else if (v < f.fit.p[quer4::detail::par::centre]) {
            ++before;
          } else {
            ++after;
          }
        }
        EXPECT_EQ(f.deciding_samples, deep) << quer4::model_name(f.model) << f.sloped;
        EXPECT_EQ(f.wing_before, before) << quer4::model_name(f.model) << f.sloped;
        EXPECT_EQ(f.wing_after, after) << quer4::model_name(f.model) << f.sloped;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 60);
}

// The time-averaging factor: about 1 on white residuals, well above it when
// they wander slowly, which shows most in the longer bins.
TEST(Fit, TimeAveragingFactorSeesSlowWander) {
  const int n = 400;
  Random random(51);
  std::vector<double> x(n), white(n), wander(n);
  for (int i = 0; i < n; ++i) {
    x[i] = (i + random.uniform()) / n;
    white[i] = random.normal();
    wander[i] = white[i] + std::sin(6.283185307179586 * 4.0 * x[i]);
  }
  const double white_beta = quer4::detail::time_averaging_beta(x, white, 0.0, 1.0, 50);
  EXPECT_GE(white_beta, 1.0);
  EXPECT_LT(white_beta, 1.35);
  // A wander of period 100 samples shows more in bins of up to 50
  // samples than in bins of up to 4.
  const double long_bins = quer4::detail::time_averaging_beta(x, wander, 0.0, 1.0, 50);
  const double short_bins = quer4::detail::time_averaging_beta(x, wander, 0.0, 1.0, 4);
  EXPECT_GT(long_bins, 2.0);
  EXPECT_GT(long_bins, 1.5 * short_bins);
}

TEST(Fit, UsesEverySampleAndItsErrorShrinksWithThem) {
  Random random(31);
  // In no order of time, so that any first samples span the whole series.
  auto series = [&](int n) {
    Series s;
    s.truth = 0.5;
    for (int i = 0; i < n; ++i) {
      const double x = random.uniform();
      s.t.push_back(static_cast<float>(x));
      s.y.push_back(
          static_cast<float>(eclipse((x - 0.5) * 0.3, 0.10, 0.02) + 0.01 * random.normal()));
    }
    return s;
  };
  const quer4::Result few = fit(series(500));
  const quer4::Result many = fit(series(4000));
  ASSERT_EQ(few.method, quer4::Method::fit);
  ASSERT_EQ(many.method, quer4::Method::fit);
  // Eight times the samples: the error falls by about sqrt(8).
  EXPECT_LT(many.timing_error, 0.5f * few.timing_error);
  EXPECT_GT(many.timing_error, 0.2f * few.timing_error);
}

// Every other sample ten times as noisy: weighed by their errors, the fit
// misses by far less than unweighted; errors all alike change nothing.
TEST(Fit, PerSampleErrorsWeighTheFit) {
  Random random(61);
  quer4::Options o;
  o.method = quer4::Method::fit;
  o.timing_error = true;
  o.extremum = quer4::Extremum::minimum;
  Misses weighted, unweighted;
  for (int i = 0; i < 60; ++i) {
    Series s = eclipse_series(0.02, 0.0, random);
    std::vector<float> errors, alike;
    for (std::size_t j = 0; j < s.y.size(); ++j) {
      const float e = j % 2 == 0 ? 0.003f : 0.03f;
      s.y[j] = static_cast<float>(s.y[j] + e * random.normal());
      errors.push_back(e);
      alike.push_back(0.01f);
    }
    const quer4::Result w = quer4::estimate(s.t, s.y, errors, o);
    const quer4::Result u = quer4::estimate(s.t, s.y, o);
    const quer4::Result a = quer4::estimate(s.t, s.y, alike, o);
    ASSERT_EQ(w.method, quer4::Method::fit);
    ASSERT_EQ(u.method, quer4::Method::fit);
    weighted.add(w.to - s.truth, w.timing_error);
    unweighted.add(u.to - s.truth, u.timing_error);
    EXPECT_NEAR(a.to, u.to, 1e-3 * u.timing_error);
    EXPECT_NEAR(a.timing_error, u.timing_error, 1e-3 * u.timing_error);
  }
  EXPECT_LT(weighted.rms(), 0.5 * unweighted.rms());
  EXPECT_GT(weighted.one(), 0.55);
  EXPECT_GT(weighted.two(), 0.85);
}

TEST(Fit, DoesNotDependOnTheTimesOriginOrUnitsOrOrder) {
  Random random(41);
  const Series s = eclipse_series(0.02, 0.005, random);
  const quer4::Result base = fit(s);
  ASSERT_EQ(base.method, quer4::Method::fit);
  Series moved = s;
  for (float& t : moved.t) t = static_cast<float>(24.0 * (double(t) + 3.0));
  const quer4::Result r = fit(moved);
  EXPECT_NEAR((r.to / 24.0 - 3.0 - base.to) / base.timing_error, 0.0, 0.02);
  EXPECT_NEAR(r.timing_error / 24.0 / base.timing_error, 1.0, 0.02);
  Series reversed = s;
  std::reverse(reversed.t.begin(), reversed.t.end());
  std::reverse(reversed.y.begin(), reversed.y.end());
  const quer4::Result again = fit(reversed);
  EXPECT_NEAR((again.to - base.to) / base.timing_error, 0.0, 0.02);
}

TEST(Fit, FallsBackToTheNetsWithoutAShapeToFit) {
  Random random(51);
  Series noise;
  for (int i = 0; i < 200; ++i) {
    noise.t.push_back(static_cast<float>(i));
    noise.y.push_back(static_cast<float>(random.normal()));
  }
  quer4::Options nets;
  nets.extremum = quer4::Extremum::minimum;
  nets.timing_error = true;
  const quer4::Result expected = quer4::estimate(noise.t, noise.y, nets);
  const quer4::Result r = fit(noise);
  ASSERT_EQ(r.status, quer4::Status::ok);
  EXPECT_TRUE(r.fit_failed);
  EXPECT_EQ(r.method, quer4::Method::nets);
  EXPECT_EQ(r.model, quer4::Model::none);
  EXPECT_EQ(r.to, expected.to);
  EXPECT_EQ(r.timing_error, expected.timing_error);
  EXPECT_TRUE(std::isfinite(r.timing_error));

  // Too few samples for a fit, and every time twice, so that the nets'
  // timing error has no noise to draw from (NaN): still a finite timing
  // error, the spread of a time anywhere in the data.
  const std::vector<float> t{0.0f, 0.0f, 1.0f, 1.0f, 2.0f, 2.0f};
  const std::vector<float> y{1.0f, 1.0f, 0.2f, 0.3f, 1.0f, 1.0f};
  EXPECT_TRUE(std::isnan(quer4::estimate(t, y, nets).timing_error));
  quer4::Options few = nets;
  few.method = quer4::Method::fit;
  const quer4::Result short_series = quer4::estimate(t, y, few);
  ASSERT_EQ(short_series.status, quer4::Status::ok);
  EXPECT_TRUE(short_series.fit_failed);
  EXPECT_FLOAT_EQ(short_series.timing_error, 2.0f / std::sqrt(12.0f));

  // A clear eclipse whose every error is zero or not a number: no sample
  // to fit.
  Random again(52);
  const Series eclipse = eclipse_series(0.02, 0.005, again);
  quer4::Options o = nets;
  o.method = quer4::Method::fit;
  for (const float bad : {0.0f, NAN, -1.0f}) {
    const std::vector<float> errors(eclipse.t.size(), bad);
    const quer4::Result e = quer4::estimate(eclipse.t, eclipse.y, errors, o);
    ASSERT_EQ(e.status, quer4::Status::ok);
    EXPECT_TRUE(e.fit_failed);
    EXPECT_EQ(e.to, quer4::estimate(eclipse.t, eclipse.y, nets).to);
    EXPECT_TRUE(std::isfinite(e.timing_error));
  }
}

TEST(Fit, ManyThreadsGetWhatOneThreadGets) {
  Random random(71);
  std::vector<Series> series;
  std::vector<quer4::Result> alone;
  for (int i = 0; i < 6; ++i) {
    series.push_back(eclipse_series(i % 2 == 0 ? 0.02 : 0.10, 0.005 * (i + 1), random));
    alone.push_back(fit(series.back()));
  }
  std::vector<quer4::Result> together(series.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < series.size(); ++i) {
    threads.emplace_back([&, i] { together[i] = fit(series[i]); });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < series.size(); ++i) {
    EXPECT_EQ(together[i].to, alone[i].to);
    EXPECT_EQ(together[i].timing_error, alone[i].timing_error);
    EXPECT_EQ(together[i].model, alone[i].model);
  }
}

TEST(Fit, NamesOfMethodsAndModels) {
  EXPECT_STREQ(quer4::method_name(quer4::Method::nets), "nets");
  EXPECT_STREQ(quer4::method_name(quer4::Method::fit), "fit");
  EXPECT_STREQ(quer4::model_name(quer4::Model::trapezoid), "trapezoid");
  EXPECT_STREQ(quer4::model_name(quer4::Model::two_sided), "two_sided");
  EXPECT_STREQ(quer4::model_name(quer4::Model::skewed), "skewed");
  EXPECT_STREQ(quer4::model_name(quer4::Model::pulse), "pulse");
  EXPECT_STREQ(quer4::model_name(quer4::Model::gaussian), "gaussian");
  EXPECT_STREQ(quer4::model_name(quer4::Model::power), "power");
  EXPECT_STREQ(quer4::model_name(quer4::Model::lopsided), "lopsided");
  EXPECT_STREQ(quer4::model_name(quer4::Model::none), "none");
}

}  // namespace
