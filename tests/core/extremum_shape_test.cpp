// The least-squares fit of the three shape models: from a rough start each
// finds the shape a series was made from, dip or peak, with standard errors
// of its centre and asymmetry that match their scatter over noisy series; and it
// refuses what it cannot fit.
#include "core/extremum_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using quer4::detail::ExtremumShape;
using quer4::detail::ShapeModel;

struct Samples {
  std::vector<float> t, y;
};

// Even times over 0 .. 1: the noiseless shape plus noise of standard
// deviation `noise` from a fixed-seed generator.
Samples sample(const ExtremumShape& shape, int n, double noise, std::uint64_t seed) {
  Samples s;
  std::uint64_t state = seed;
  // A SplitMix64 step: the state advances by a constant and is mixed, and the top 53 bits, scaled
  // by 2^-53, give a double in [0, 1). The lambda changes state, so each call draws the next
  // number.
  auto uniform = [&state] {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1.0p-53;
  };
  for (int i = 0; i < n; ++i) {
    const double t = (i + 0.5) / n;
    // The Box-Muller transform. Taking 1 - uniform() moves the range to (0, 1], so the logarithm
    // never meets zero and a draw stays below about 8.6 in size; an infinite one would give NaN
    // even with noise 0.
    const double normal =
        std::sqrt(-2.0 * std::log(1.0 - uniform())) * std::cos(6.283185307179586 * uniform());
    s.t.push_back(static_cast<float>(t));
    s.y.push_back(static_cast<float>(static_cast<double>(shape.at(t)) + noise * normal));
  }
  return s;
}

struct Case {
  const char* name;
  ExtremumShape truth;
  int n;
};
// Each shape lists its model, baseline, amplitude, centre, width and asymmetry; a negative
// amplitude makes a dip. The first row thus falls from 1 to about 0 at 0.43. Both signs of
// asymmetry occur, and so do zero and a value barely off it.
const Case cases[] = {
    {"asymmetric dip", {ShapeModel::two_sided, 1.0f, -1.0f, 0.43f, 0.1f, 0.98f}, 120},
    {"peak, slow rise", {ShapeModel::two_sided, 0.0f, 2.0f, 0.61f, 0.1f, -1.39f}, 60},
    {"symmetric dip", {ShapeModel::two_sided, 5.0f, -0.3f, 0.5f, 0.1f, 0.0f}, 200},
    {"skewed peak", {ShapeModel::skewed, 0.0f, 1.0f, 0.45f, 0.08f, 0.9f}, 100},
    {"skewed dip, slow fall", {ShapeModel::skewed, 1.0f, -1.0f, 0.55f, 0.06f, -0.6f}, 80},
    {"skewed, hardly", {ShapeModel::skewed, 0.0f, 1.0f, 0.5f, 0.1f, 1.0e-5f}, 80},
    {"pulse peak", {ShapeModel::pulse, 0.0f, 1.0f, 0.4f, 0.05f, 0.7f}, 120},
    {"pulse dip, slow fall", {ShapeModel::pulse, 1.0f, -1.0f, 0.6f, 0.05f, -0.5f}, 100},
};

// Moves each parameter off the truth but keeps the model. The first case starts at baseline 0.95,
// amplitude -0.8, centre 0.46, width 0.13 and asymmetry 0.49. A true asymmetry of zero stays zero.
ExtremumShape rough_start(const ExtremumShape& truth) {
  ExtremumShape start = truth;
  start.baseline += 0.05f * truth.amplitude;
  start.amplitude *= 0.8f;
  start.centre += 0.03f;
  start.width *= 1.3f;
  start.asymmetry = 0.5f * truth.asymmetry;
  return start;
}

TEST(ExtremumShape, RecoversTheShapeFromARoughStart) {
  for (const Case& c : cases) {
    const Samples s = sample(c.truth, c.n, 0.0, 1);
    ExtremumShape fit = rough_start(c.truth);
    quer4::detail::shape_real squares = -1.0;
    quer4::detail::ShapeErrors errors;
    // The shape goes in as the start and comes back as the fit, so it must be set afresh before
    // each call.
    ASSERT_TRUE(quer4::detail::fit_extremum_shape(s.t, s.y, fit, squares, errors)) << c.name;
    EXPECT_NEAR(fit.centre, c.truth.centre, 1e-4f) << c.name;
    EXPECT_NEAR(fit.width, c.truth.width, 2e-4f) << c.name;
    EXPECT_NEAR(fit.asymmetry, c.truth.asymmetry, 2e-3f) << c.name;
    EXPECT_NEAR(fit.amplitude, c.truth.amplitude, 1e-3f) << c.name;
    EXPECT_NEAR(fit.baseline, c.truth.baseline, 1e-3f) << c.name;
    // Without noise, only rounding to float keeps the samples off the true shape: at most about
    // 2.4e-7 for values near 5, or some 1e-11 in squares summed over 200 samples.
    EXPECT_LT(squares, 1e-8L) << c.name;
  }
}

// A parameter's misses over noisy series and the mean of its standard errors.
struct Scatter {
  double sum = 0.0, squares = 0.0, errors = 0.0;
  int count = 0;
  void add(double miss, double error) {
    sum += miss;
    squares += miss * miss;
    errors += error;
    ++count;
  }
  // Taken about zero, not about the mean miss, so a steady offset counts as scatter too: misses of
  // 0.1 and -0.3 give 0.224, with a bias of -0.1. At least one add() must come first, or this
  // divides by zero.
  double rms() const { return std::sqrt(squares / count); }
  double mean_error() const { return errors / count; }
  double bias() const { return sum / count; }
};

TEST(ExtremumShape, StandardErrorsMatchTheScatterOfCentreAndAsymmetry) {
  for (const Case& c : cases) {
    Scatter centre, asymmetry;
    // Seeds 100 to 139 serve every case, so a failure can be repeated exactly.
    for (int k = 0; k < 40; ++k) {
      const Samples s = sample(c.truth, c.n, 0.02, 100 + k);
      ExtremumShape fit = rough_start(c.truth);
      quer4::detail::shape_real squares = 0.0;
      quer4::detail::ShapeErrors errors;
      ASSERT_TRUE(quer4::detail::fit_extremum_shape(s.t, s.y, fit, squares, errors));
      centre.add(fit.centre - c.truth.centre, errors.centre);
      asymmetry.add(fit.asymmetry - c.truth.asymmetry, errors.asymmetry);
    }
    for (const auto& [parameter, scatter] :
         {std::pair{"centre", centre}, {"asymmetry", asymmetry}}) {
      // An rms from 40 series is itself uncertain by about a tenth, so the bounds of 0.6 and 1.6
      // leave room for chance yet catch an error wrong by a factor of two. A NaN fails them as
      // well.
      EXPECT_GT(scatter.mean_error(), 0.6 * scatter.rms()) << c.name << ", " << parameter;
      EXPECT_LT(scatter.mean_error(), 1.6 * scatter.rms()) << c.name << ", " << parameter;
      // Chance alone leaves a mean miss of about rms / sqrt(40), or 0.16 rms, so half the rms
      // points to a real offset.
      EXPECT_LT(std::fabs(scatter.bias()), 0.5 * scatter.rms()) << c.name << ", " << parameter;
    }
  }
}

TEST(ExtremumShape, KeepsTheCentreWithinTheSamples) {
  // The series only falls: the best centre would lie beyond the last sample.
  Samples s;
  for (int i = 0; i < 40; ++i) {
    s.t.push_back(static_cast<float>(i) / 39.0f);
    s.y.push_back(1.0f - static_cast<float>(i) / 39.0f);
  }
  for (const ShapeModel model : {ShapeModel::two_sided, ShapeModel::skewed, ShapeModel::pulse}) {
    ExtremumShape fit{model, 1.0f, -1.0f, 0.9f, 0.2f, 0.0f};
    quer4::detail::shape_real squares = 0.0;
    quer4::detail::ShapeErrors errors;
    // A centre held at the edge still counts as a fit, not as a refusal.
    ASSERT_TRUE(quer4::detail::fit_extremum_shape(s.t, s.y, fit, squares, errors));
    EXPECT_GE(fit.centre, s.t.front());
    EXPECT_LE(fit.centre, s.t.back());
    // A straight ramp gives little hold on width and asymmetry, so they need limits of their own:
    // a width of 4 is four times the time span here.
    EXPECT_LE(fit.width, 4.0f);
    EXPECT_LE(std::fabs(fit.asymmetry), 10.0f);
  }
}

TEST(ExtremumShape, PulseIsAFastRiseSlowDecayPulse) {
  // exp(2 sqrt(r / d) - r / s - s / d), s the time since the start at 0.3:
  // its maximum lies sqrt(r d) after the start, and the pulse model holds
  // it to rounding, as neither other model can.
  const double rise = 0.01, decay = 0.2, start = 0.3;
  Samples s;
  for (int i = 0; i < 150; ++i) {
    const double t = (i + 0.5) / 150.0, since = t - start;
    s.t.push_back(static_cast<float>(t));
    // Before the start, rise / since would turn negative and the exponential would blow up, so the
    // value there is set to 0. At the maximum, 0.0447 after the start, the exponent is 0.447 -
    // 0.224 - 0.224 = 0 and the pulse reaches 1.
    s.y.push_back(since > 0.0 ? static_cast<float>(std::exp(2.0 * std::sqrt(rise / decay) -
                                                            rise / since - since / decay))
                              : 0.0f);
  }
  const float peak = static_cast<float>(start + std::sqrt(rise * decay));
  for (const ShapeModel model : {ShapeModel::two_sided, ShapeModel::skewed, ShapeModel::pulse}) {
    ExtremumShape fit{model, 0.0f, 0.9f, peak + 0.01f, 0.05f, 0.5f};
    quer4::detail::shape_real squares = -1.0;
    quer4::detail::ShapeErrors errors;
    ASSERT_TRUE(quer4::detail::fit_extremum_shape(s.t, s.y, fit, squares, errors));
    // All three models must converge; what tells them apart is the squares left over, with a
    // factor of a thousand between the two limits.
    if (model == ShapeModel::pulse) {
      EXPECT_NEAR(fit.centre, peak, 1e-4f);
      EXPECT_LT(squares, 1e-8);
    } else {
      EXPECT_GT(squares, 1e-5) << static_cast<int>(model);
    }
  }
}

TEST(ExtremumShape, RefusesWhatItCannotFit) {
  const ExtremumShape start{ShapeModel::skewed, 1.0f, -1.0f, 0.5f, 0.1f, 0.2f};
  // As many samples as the shape has parameters, so nothing would be left over to estimate errors
  // from.
  Samples five = sample(start, 5, 0.0, 1);
  Samples same_time = sample(start, 10, 0.0, 1);
  for (float& t : same_time.t) t = 0.5f;
  Samples infinite = sample(start, 20, 0.0, 1);
  infinite.y[3] = INFINITY;
  const struct {
    const char* name;
    // A reference, so the series above must outlive the table.
    const Samples& s;
  } refused[] = {
      {"five samples", five}, {"no time span", same_time}, {"an infinite value", infinite}};
  for (const auto& c : refused) {
    ExtremumShape fit = start;
    quer4::detail::shape_real squares = 0.0;
    quer4::detail::ShapeErrors errors;
    EXPECT_FALSE(quer4::detail::fit_extremum_shape(c.s.t, c.s.y, fit, squares, errors)) << c.name;
    // A refusal must leave the caller's start untouched, hence the exact comparison.
    EXPECT_EQ(fit.centre, start.centre) << c.name;
    EXPECT_EQ(fit.width, start.width) << c.name;
  }
}

}  // namespace
