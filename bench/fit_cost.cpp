// The cost of the fitted estimate with its timing error against today's
// timing error of the nets, in one alternating run: rounds of the same
// seeded series through (a) the nets with their timing error and (b) the
// fit with its own, one after the other, so that both see the same load.
//
//   fit_cost [rounds]   prints, at 100 and 512 samples, the mean time of a
//                       series in each, their ratio, and the fit's series a
//                       second on one core.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "dip_series.h"
#include "quer4/quer4.h"

namespace {

using Clock = std::chrono::steady_clock;

// Series of n samples of the bench's dip (dip_series.h), each from a seed
// of its own.
struct Series {
  std::vector<float> t, y;
};
std::vector<Series> series(int n, int count) {
  std::vector<Series> out(static_cast<std::size_t>(count));
  for (int c = 0; c < count; ++c) {
    std::mt19937 gen(DIP_SEED + static_cast<std::uint32_t>(c));
    for (int i = 0; i < n; ++i) {
      const double t = 100.0 * unit_uniform(gen);
      double noise = -2.0;
      for (int q = 0; q < 4; ++q) noise += unit_uniform(gen);
      const double x = (t - 40.0) / 15.0;
      out[static_cast<std::size_t>(c)].t.push_back(static_cast<float>(t));
      out[static_cast<std::size_t>(c)].y.push_back(
          static_cast<float>(4.0 - 2.0 * std::exp(-x * x) + 0.2 * std::sqrt(3.0) * noise));
    }
  }
  return out;
}

double seconds_per_series(const std::vector<Series>& all, const quer4::Options& o, float& sink) {
  const auto start = Clock::now();
  for (const Series& s : all) sink += quer4::estimate(s.t, s.y, o).timing_error;
  return std::chrono::duration<double>(Clock::now() - start).count() / double(all.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  quer4::Options nets;
  nets.timing_error = true;
  quer4::Options fit = nets;
  fit.method = quer4::Method::fit;
  float sink = 0.0f;
  std::printf("samples  nets+timing error (us)  fit+timing error (us)  ratio  fit series/s/core\n");
  for (const int n : {100, 512}) {
    const int count = 50;
    const std::vector<Series> all = series(n, count);
    double a = 0.0, b = 0.0;
    for (int r = 0; r < rounds; ++r) {
      a += seconds_per_series(all, nets, sink);
      b += seconds_per_series(all, fit, sink);
    }
    a /= rounds;
    b /= rounds;
    std::printf("%7d  %22.1f  %21.1f  %5.3f  %17.0f\n", n, 1e6 * a, 1e6 * b, b / a, 1.0 / b);
  }
  return sink == 12345.0f ? 1 : 0;  // keeps the work from being optimised away
}
