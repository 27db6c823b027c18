// A randomly sampled noisy dip, the same on every run (fixed seed), for the
// benchmarks and for the input file of the whole-process benchmark.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

#include "series/samples.h"

inline constexpr std::uint32_t DIP_SEED = 20240607;

// Uniform in [0, 1), from the top 24 bits of the generator's word.
inline double unit_uniform(std::mt19937& gen) { return static_cast<double>(gen() >> 8) * 0x1p-24; }

// n samples in random time order over [0, 100): a baseline of 4, a dip of
// depth 2 and width 15 at t = 40, and roughly Gaussian noise of deviation 0.2
// (a sum of four uniforms).  Times and values keep four decimals, as a
// sample file would hold them.
// Another seed gives another series of the same kind.
inline SampleSeries noisy_dip(int n, std::uint32_t seed = DIP_SEED) {
  std::mt19937 gen(seed);
  SampleSeries s;
  for (int i = 1; i <= n; ++i) {
    const double t = 100.0 * unit_uniform(gen);
    double noise = -2.0;
    for (int q = 0; q < 4; ++q) noise += unit_uniform(gen);
    noise *= 0.2 * std::sqrt(3.0);
    const double x = (t - 40.0) / 15.0;
    const double y = 4.0 - 2.0 * std::exp(-x * x) + noise;
    s.t(i) = static_cast<float>(std::round(t * 1e4) / 1e4);
    s.y(i) = static_cast<float>(std::round(y * 1e4) / 1e4);
  }
  s.n_samples = n;
  return s;
}
