// Every extremum of a long series: the windows of an ephemeris, the rule for
// a window with a gap, O - C at any epoch, the default window and the
// refined ephemeris.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "quer4/quer4.h"

namespace {

struct Series {
  std::vector<double> t;
  std::vector<float> y;
};

constexpr double period = 2.5;

// Gaussian dips (sigma 0.05) on a baseline of 1 at t0 + E * period + shift(E),
// sampled every `step` from `start` to `end`, leaving out [gap_from, gap_to).
Series dips(double t0, double start, double end, double step, double gap_from = 0,
            double gap_to = 0) {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 0.002);
  Series s;
  for (double x = start; x <= end; x += step) {
    if (x >= gap_from && x < gap_to) continue;
    const double e = std::round((x - t0) / period);
    const double centre = t0 + e * period + 0.01 * std::sin(e);
    s.t.push_back(x);
    s.y.push_back(static_cast<float>(1.0 - 0.2 * std::exp(-0.5 * std::pow((x - centre) / 0.05, 2)) +
                                     noise(rng)));
  }
  return s;
}

std::vector<quer4::CycleResult> extrema(const Series& s, const quer4::Ephemeris& e) {
  return quer4::extrema(s.t, s.y, {}, e, {.extremum = quer4::Extremum::minimum});
}

TEST(Extrema, ARowForEveryCycleInTheSpanAndAToForEveryWholeOne) {
  // Data from 0.3 to 20.2: cycles 1 .. 8 lie within it (7.5 .. 20 at phase 0).
  const Series s = dips(0.0, 0.3, 20.2, 0.004);
  const auto r = extrema(s, {.t0 = 0.0, .period = period, .window = 0.4});
  ASSERT_EQ(r.size(), 8u);
  for (std::size_t i = 0; i < r.size(); ++i) {
    const auto& c = r[i];
    EXPECT_EQ(c.cycle, std::int64_t(i) + 1);
    EXPECT_DOUBLE_EQ(c.predicted, double(c.cycle) * period);
    EXPECT_EQ(c.ephemeris.window, 0.4);
    ASSERT_EQ(c.result.status, quer4::Status::ok) << "cycle " << c.cycle;
    EXPECT_EQ(c.o_c, c.to_time - c.predicted);
    EXPECT_NEAR(c.o_c, 0.01 * std::sin(double(c.cycle)), 0.004) << "cycle " << c.cycle;
  }
}

TEST(Extrema, WindowsOnManyThreadsGiveTheRowsOfOne) {
  const Series s = dips(0.0, 0.3, 60.2, 0.004);
  const quer4::Options o{.extremum = quer4::Extremum::minimum, .timing_error = true};
  const quer4::CyclePlan plan = quer4::plan_cycles(s.t, s.y, {}, {.t0 = 0, .period = period}, o);
  ASSERT_EQ(plan.windows.size(), 24u);
  std::vector<quer4::CycleResult> threaded(plan.windows.size());
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      for (std::size_t i = std::size_t(k); i < threaded.size(); i += 4) {
        threaded[i] = quer4::estimate_cycle(plan, i, o);
      }
    });
  }
  for (auto& t : threads) t.join();
  const auto serial = quer4::extrema(s.t, s.y, {}, {.t0 = 0, .period = period}, o);
  ASSERT_EQ(serial.size(), threaded.size());
  for (std::size_t i = 0; i < serial.size(); ++i) {
    EXPECT_EQ(serial[i].to_time, threaded[i].to_time);
    EXPECT_EQ(serial[i].result.timing_error, threaded[i].result.timing_error);
  }
}

TEST(Extrema, TheSameOMinusCAtAJulianEpoch) {
  // The same dips shifted by 2,460,000.25: float times would lose them.
  const double epoch = 2460000.25;
  const Series near = dips(0.0, 0.3, 10.2, 0.004);
  Series far = near;
  for (double& t : far.t) t += epoch;
  // (A window's edges away from the samples, so that each holds the same.)
  const auto a = extrema(near, {.t0 = 0.0, .period = period, .window = 0.401});
  const auto b = extrema(far, {.t0 = epoch, .period = period, .window = 0.401});
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(b[i].result.status, quer4::Status::ok);
    EXPECT_EQ(a[i].cycle, b[i].cycle);
    EXPECT_NEAR(b[i].o_c, a[i].o_c, 1e-6);
    EXPECT_NEAR(b[i].to_time - epoch, a[i].to_time, 1e-6);
  }
}

TEST(Extrema, PhaseHalfCentresTheWindowsBetweenTheCycles) {
  const Series s = dips(1.25, 0.3, 10.2, 0.004);  // the dips at 1.25 + 2.5 E
  const auto r = extrema(s, {.t0 = 0.0, .period = period, .phase = 0.5, .window = 0.4});
  ASSERT_EQ(r.size(), 4u);  // 1.25, 3.75, 6.25, 8.75
  EXPECT_EQ(r[0].cycle, 0);
  EXPECT_DOUBLE_EQ(r[3].predicted, 8.75);
  for (const auto& c : r) EXPECT_NEAR(c.o_c, 0.01 * std::sin(double(c.cycle)), 0.004);
}

TEST(Extrema, AWindowWithAGapHasTheGapStatusAndNoTo) {
  // The dips (sigma 0.05) come back to a tenth of their depth 0.107 from
  // their centre, and are within nine tenths of it out to 0.023: that span
  // must be covered, no gap may take away half of a side (0.042), and none
  // inside the span may be wider than a quarter of it (0.054).
  using quer4::Coverage;
  const struct {
    double gap_from, gap_to;
    Coverage coverage;
    const char* what;
  } cases[] = {
      {10.0, 11.0, Coverage::side_missing, "the right side of the dip gone"},
      {9.0, 10.0, Coverage::side_missing, "the left side gone"},
      {10.09, 11.0, Coverage::side_missing, "the end of the right side gone"},
      {9.9, 10.1, Coverage::side_gap, "the bottom and half of each side gone"},
      {9.90, 9.95, Coverage::side_gap, "0.05 of the left side gone"},
      {9.94, 9.97, Coverage::whole, "0.03 of the left side gone"},
      {9.97, 10.03, Coverage::gap_inside, "the bottom gone"},
      {9.98, 10.02, Coverage::whole, "the lowest 0.04 gone"},
      {10.12, 10.3, Coverage::whole, "a gap beside the dip, in the window"},
      {9.5, 10.5, Coverage::empty, "no samples at all"},
  };
  for (const auto& k : cases) {
    const Series s = dips(0.0, 0.3, 20.2, 0.004, k.gap_from, k.gap_to);
    const auto r = extrema(s, {.t0 = 0.0, .period = period, .window = 0.4});
    ASSERT_EQ(r.size(), 8u) << k.what;
    const auto& c = r[3];  // cycle 4, at 10
    ASSERT_EQ(c.cycle, 4);
    EXPECT_EQ(c.coverage, k.coverage) << k.what;
    if (k.coverage == Coverage::whole) {
      EXPECT_EQ(c.result.status, quer4::Status::ok) << k.what;
      EXPECT_TRUE(std::isfinite(c.to_time)) << k.what;
    } else {
      EXPECT_EQ(c.result.status, quer4::Status::gap) << k.what;
      EXPECT_EQ(c.result.code, 2100) << k.what;
      EXPECT_TRUE(std::isnan(c.to_time) && std::isnan(c.o_c)) << k.what;
    }
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (i != 3) {
        EXPECT_EQ(r[i].result.status, quer4::Status::ok) << k.what;
      }
    }
  }

  // Four samples a window are too few.
  const auto sparse =
      extrema(dips(0.0, 0.3, 20.2, 0.1), {.t0 = 0.0, .period = period, .window = 0.35});
  ASSERT_FALSE(sparse.empty());
  for (const auto& c : sparse) EXPECT_EQ(c.coverage, Coverage::too_few);
}

TEST(Extrema, TheDefaultWindowIsThreeTimesTheExtremumsWidthAtHalfDepth) {
  // Dips of sigma 0.05: their width at half depth is 2.355 sigma = 0.118, so
  // the window is 0.35 (to a bin of 0.0125 or so on each side).
  const Series s = dips(0.0, 0.0, 40.0, 0.004);
  const quer4::Ephemeris e{.t0 = 0.0, .period = period};
  EXPECT_NEAR(quer4::default_window(s.t, s.y, e, quer4::Extremum::minimum), 0.353, 0.04);
  EXPECT_EQ(extrema(s, e).front().ephemeris.window,
            quer4::default_window(s.t, s.y, e, quer4::Extremum::minimum));

  // A sinusoid gets one period, from maximum to maximum.
  Series wave;
  for (double x = 0; x < 30; x += 1.0 / 12) {
    wave.t.push_back(x);
    wave.y.push_back(static_cast<float>(std::cos(2 * M_PI * (x - 0.5))));
  }
  EXPECT_DOUBLE_EQ(
      quer4::default_window(wave.t, wave.y, {.t0 = 0.0, .period = 1.0}, quer4::Extremum::automatic),
      1.0);
}

TEST(Extrema, AMistakenEphemerisIsRefused) {
  const Series s = dips(0.0, 0.3, 5.0, 0.01);
  const quer4::Ephemeris bad[] = {{.period = 0.0},
                                  {.period = -1.0},
                                  {.period = NAN},
                                  {.t0 = INFINITY, .period = 1.0},
                                  {.period = 1.0, .window = -0.1},
                                  {.period = 1e-9}};
  for (const auto& e : bad) EXPECT_THROW(extrema(s, e), std::invalid_argument);
  EXPECT_TRUE(extrema({}, {.period = 1.0, .window = 0.5}).empty());
}

TEST(Extrema, AnEphemerisTooFarFromTheDataForItsCyclesIsRefusedAtOnce) {
  // Cycle numbers beyond any integer, or predicted times that double
  // precision no longer tells a period apart at, cannot place a window: each
  // is refused (these ran for ever), with the default window and a given one.
  const Series s = dips(0.0, 0.3, 5.0, 0.01);
  const quer4::Ephemeris bad[] = {{.t0 = 1e20, .period = period},
                                  {.t0 = -1e300, .period = period},
                                  {.t0 = 1e17, .period = period},
                                  {.period = period, .phase = 1e300},
                                  {.period = period, .phase = -1e19}};
  for (quer4::Ephemeris e : bad) {
    for (const double window : {0.0, 0.4}) {
      e.window = window;
      EXPECT_THROW(extrema(s, e), std::invalid_argument) << e.t0 << " " << e.phase;
    }
  }
  // Far from T0 in cycles, but each cycle still placed to a small share of
  // the period: the rows are those of the same ephemeris with T0 nearby.
  const double far = -4e6 * period;
  const auto a = extrema(s, {.t0 = far, .period = period, .window = 0.4});
  const auto b = extrema(s, {.t0 = 0.0, .period = period, .window = 0.4});
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].cycle, b[i].cycle + 4'000'000);
    EXPECT_NEAR(a[i].predicted, b[i].predicted, 1e-9);
    EXPECT_EQ(a[i].result.status, b[i].result.status);
  }
}

quer4::CycleResult timed(std::int64_t cycle, double o_c, float error, double t0 = 100.0,
                         double p = 2.0) {
  quer4::CycleResult c;
  c.cycle = cycle;
  c.ephemeris = {.t0 = t0, .period = p};
  c.predicted = t0 + double(cycle) * p;
  c.o_c = o_c;
  c.to_time = c.predicted + o_c;
  c.result.timing_error = error;
  return c;
}

TEST(EphemerisFit, ALiteralCase) {
  // O - C = 0.1, 0.3, 0.2, 0.6 at E = 0 .. 3, each +- 0.1: the line
  // 0.09 + 0.14 E, residuals 0.01, 0.07, -0.17, 0.09, chi2 = 4.2 on 2 dof;
  // var(slope) = 0.01 / 5, var(intercept) = 0.01 (1/4 + 1.5^2 / 5).
  const std::vector<quer4::CycleResult> r = {timed(0, 0.1, 0.1f), timed(1, 0.3, 0.1f),
                                             timed(2, 0.2, 0.1f), timed(3, 0.6, 0.1f)};
  const quer4::EphemerisFit f = quer4::fit_ephemeris(r);
  ASSERT_TRUE(f.ok);
  EXPECT_TRUE(f.weighted);
  EXPECT_EQ(f.n, 4);
  const double e = 1e-6;  // the errors are floats of 0.1
  EXPECT_NEAR(f.t0, 100.09, e);
  EXPECT_NEAR(f.period, 2.14, e);
  EXPECT_NEAR(f.chi2_dof, 2.1, 1e-5);
  EXPECT_NEAR(f.e_period, std::sqrt(0.002), e);
  EXPECT_NEAR(f.e_t0, std::sqrt(0.007), e);
  EXPECT_NEAR(f.covariance, -1.5 * 0.002, e);

  // Without timing errors the same line, its errors scaled by chi2 / dof.
  std::vector<quer4::CycleResult> plain = r;
  for (auto& c : plain) c.result.timing_error = NAN;
  const quer4::EphemerisFit u = quer4::fit_ephemeris(plain);
  EXPECT_FALSE(u.weighted);
  EXPECT_NEAR(u.t0, 100.09, 1e-12);
  EXPECT_NEAR(u.e_period, std::sqrt(0.002 / 0.01 * 0.042 / 2), 1e-12);
}

TEST(EphemerisFit, WeightsGapsAndAnEpochOfJulianDays) {
  // An exact line at a Julian epoch: the refined ephemeris to the last digits.
  std::vector<quer4::CycleResult> r;
  for (int e = -3; e <= 40; ++e) {
    r.push_back(timed(e, 0.002 + 1e-5 * e, e % 2 == 0 ? 0.001f : 0.01f, 2459000.5, 3.1));
  }
  r[5].result.status = quer4::Status::gap;  // left out
  r[5].o_c = NAN;
  const quer4::EphemerisFit f = quer4::fit_ephemeris(r);
  EXPECT_EQ(f.n, 43);
  EXPECT_NEAR(f.t0, 2459000.502, 1e-9);
  EXPECT_NEAR(f.period, 3.10001, 1e-12);
  EXPECT_NEAR(f.chi2_dof, 0.0, 1e-9);
  EXPECT_FALSE(quer4::fit_ephemeris(std::span(r).first(1)).ok);
}

}  // namespace
