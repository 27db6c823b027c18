// The seeded series on which the timing error's and the fit's cost are
// measured, the timing of one pass over them, and the load average printed
// beside the figures.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

struct DipSamples {
  std::vector<float> t, y;
};

// A dip of depth 2 on a baseline of 4 over times at random in [0, 100): its
// centre, its widths before and after and the noise drawn for each series.
inline DipSamples random_dip(int n, std::mt19937& gen) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  const double centre = 35.0 + 30.0 * unit(gen);
  const double left = 6.0 + 14.0 * unit(gen);
  const double right = unit(gen) < 0.5 ? left : 6.0 + 14.0 * unit(gen);
  const double noise = 0.02 + 0.4 * unit(gen);
  DipSamples s;
  for (int i = 0; i < n; ++i) {
    const double t = 100.0 * unit(gen);
    const double x = (t - centre) / (t < centre ? left : right);
    s.t.push_back(static_cast<float>(t));
    s.y.push_back(static_cast<float>(4.0 - 2.0 * std::exp(-0.5 * x * x) + noise * normal(gen)));
  }
  return s;
}

inline std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

// The mean time a series of one pass of f over all; check sums f's results,
// so that the compiler keeps the work.
template <typename Series, typename F>
double seconds_a_series(const std::vector<Series>& all, F f, double& check) {
  const auto start = std::chrono::steady_clock::now();
  for (const Series& s : all) check += f(s);
  const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
  return d.count() / static_cast<double>(all.size());
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}
