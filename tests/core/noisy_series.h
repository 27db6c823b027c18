// Seeded noisy series for the library's tests.
#pragma once

#include <cmath>
#include <random>
#include <vector>

struct Samples {
  std::vector<float> t, y;
};

// A noisy dip (depth > 0) or peak (depth < 0) at `centre` on [0, 1), in random order.
inline Samples noisy_series(unsigned seed, int n, double centre, double depth) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.02);
  Samples s;
  for (int i = 0; i < n; ++i) {
    const double x = unit(rng);
    s.t.push_back(static_cast<float>(x));
    s.y.push_back(static_cast<float>(
        1.0 - depth * std::exp(-0.5 * std::pow((x - centre) / 0.12, 2)) + noise(rng)));
  }
  return s;
}
