// The least-squares solver's passes over the samples (one compiled loop for
// each model, a smooth model's trial step summed with its normal equations)
// give, bit for bit, what the plain procedure in reference_least_squares.h
// gives: every model, with and without a slope, with parameters held or
// free, on dips, eclipses and peaks, weighted or not, in any sample order.
#include "core/least_squares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "reference_least_squares.h"

namespace {

using quer4::Model;
using namespace quer4::detail;

struct Case {
  const char* name;
  double depth;    // below the baseline; negative for a peak
  double ingress;  // of a trapezoid, over its duration; 0 for a smooth dip
  double slope;    // of the baseline
  bool weighted;   // errors drawn for each sample
};

struct Data {
  std::vector<double> x, y, w;
  FitSamples samples() const { return {x, y, w}; }
};

// Samples at random times over [-0.5, 0.5) in random order, the extremum
// near 0.03.
Data make_data(const Case& c, unsigned seed, int n) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  Data d;
  for (int i = 0; i < n; ++i) {
    const double x = unit(gen) - 0.5, u = x - 0.03;
    double s;
    if (c.ingress > 0.0) {
      const double duration = 0.3, ramp = c.ingress * duration;
      s = std::clamp((0.5 * (duration + ramp) - std::fabs(u)) / ramp, 0.0, 1.0);
    } else {
      s = std::exp(-0.5 * u * u / (u < 0.0 ? 0.01 : 0.02));
    }
    const double error = c.weighted ? 0.01 + 0.03 * unit(gen) : 0.02;
    d.x.push_back(x);
    d.y.push_back(1.0 + c.slope * x - c.depth * s + error * normal(gen));
    d.w.push_back(c.weighted ? 1.0 / (error * error) : 1.0);
  }
  return d;
}

FitVector start_of(Model model, const Case& c) {
  FitVector p{};
  p[par::baseline] = 0.98;
  p[par::amplitude] = -0.8 * c.depth;
  p[par::centre] = 0.0;
  p[par::log_width] = std::log(is_kinked(model) ? 0.25 : 0.15);
  p[par::shape] = is_kinked(model) ? 0.4 : (model == Model::gaussian ? 0.0 : 0.2);
  p[par::second] = model == Model::lopsided ? 0.1 : 2.0;
  return p;
}

FitBounds bounds_of(Model model, const Case& c) {
  FitBounds b;
  b.low.fill(-HUGE_VAL);
  b.high.fill(HUGE_VAL);
  (c.depth > 0.0 ? b.high : b.low)[par::amplitude] = 0.0;
  b.low[par::centre] = -0.5;
  b.high[par::centre] = 0.5;
  b.low[par::log_width] = std::log(0.01);
  b.high[par::log_width] = std::log(4.0);
  b.low[par::shape] = is_kinked(model) ? 0.02 : -4.0;
  b.high[par::shape] = is_kinked(model) ? 1.0 : 4.0;
  b.low[par::second] = model == Model::lopsided ? -4.0 : 1.3;
  b.high[par::second] = 4.0;
  return b;
}

template <typename T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

TEST(LeastSquares, FastPassesGiveTheReferenceBitsForEveryModel) {
  const Case cases[] = {
      {"smooth dip", 0.5, 0.0, 0.0, false},
      {"weighted smooth dip on a slope", 0.5, 0.0, 0.4, true},
      {"flat-bottomed eclipse", 0.1, 0.15, 0.0, false},
      {"V-shaped eclipse, weighted", 0.1, 1.0, 0.1, true},
      {"peak", -0.7, 0.0, 0.0, false},
  };
  const Model models[] = {Model::trapezoid, Model::two_sided, Model::skewed,  Model::pulse,
                          Model::gaussian,  Model::power,     Model::lopsided};
  int compared = 0, converged = 0;
  for (const Case& c : cases) {
    for (const int n : {40, 300}) {
      const Data data = make_data(c, 20261224u + static_cast<unsigned>(n), n);
      const FitSamples s = data.samples();
      for (const Model model : models) {
        for (const bool sloped : {false, true}) {
          // Nothing held; the shape held (as the Gaussian's); the baseline
          // and slope held (as the refit to the extremum's core).
          std::array<bool, max_fit_parameters> none{}, shape{}, level{};
          shape[par::shape] = true;
          level[par::baseline] = level[par::slope] = true;
          for (const auto& fixed : {none, shape, level}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << n << " samples, model "
                                            << int(model) << (sloped ? " sloped" : ""));
            const FitVector start = start_of(model, c);
            const FitBounds bounds = bounds_of(model, c);
            LeastSquaresFit fast, literal;
            const bool fast_ok = fit_least_squares(s, model, sloped, start, bounds, fixed, fast);
            const bool literal_ok =
                reference::fit_least_squares(s, model, sloped, start, bounds, fixed, literal);
            ASSERT_EQ(fast_ok, literal_ok);
            EXPECT_TRUE(same_bits(fast.p, literal.p));
            EXPECT_TRUE(same_bits(fast.chi2, literal.chi2));
            EXPECT_TRUE(same_bits(fast.inverse, literal.inverse));
            EXPECT_EQ(fast.iterations, literal.iterations);
            EXPECT_EQ(fast.parameters, literal.parameters);
            EXPECT_EQ(fast.held, literal.held);
            EXPECT_TRUE(same_bits(chi_square(s, model, sloped, start),
                                  reference::chi_square(s, model, sloped, start)));
            EXPECT_TRUE(same_bits(gauss_newton_gain(s, model, sloped, start),
                                  reference::gauss_newton_gain(s, model, sloped, start)));
            ++compared;
            converged += fast_ok && fast.iterations > 1 ? 1 : 0;
          }
        }
      }
    }
  }
  // The comparison means something only where the fits took steps.
  EXPECT_GT(converged, compared / 2);
}

}  // namespace
