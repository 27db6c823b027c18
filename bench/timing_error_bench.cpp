// The timing error's cost against the code it replaced (a frozen copy in
// timing_error_baseline/), in one alternating run: each round times both on
// the same 64 different seeded series, in the order ABBA over two rounds, so
// that changes of machine load touch both alike.  Prints, per sample count,
// the median time a series of each and the median ratio with its range over
// the rounds, and the load average before and after.
//
//   timing_error_bench [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/timing_error.h"
#include "cost_series.h"
#include "quer4/quer4.h"
#include "timing_error_baseline/timing_error.h"

namespace {

struct Series {
  std::vector<float> t, y;
  quer4::Result base;
};

Series make_series(int n, std::mt19937& gen) {
  DipSamples d = random_dip(n, gen);
  return {std::move(d.t), std::move(d.y), {}};
}

const quer4::Options options{.k = 0.4f, .extremum = quer4::Extremum::minimum};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
  std::printf("load average before: %s\n", load_average().c_str());
  for (const int n : {100, 512}) {
    std::mt19937 gen(20261224u + static_cast<unsigned>(n));
    std::vector<Series> all;
    for (int i = 0; i < 64; ++i) {
      Series s = make_series(n, gen);
      s.base = quer4::estimate(s.t, s.y, options);
      if (s.base.status == quer4::Status::ok) all.push_back(std::move(s));
    }
    const auto today = [](const Series& s) {
      return quer4::detail::estimate_timing_error(s.t, s.y, options, s.base);
    };
    const auto before = [](const Series& s) {
      return quer4::timing_baseline::estimate_timing_error(s.t, s.y, options, s.base);
    };
    double check = 0.0;
    std::vector<double> now_times, old_times, ratios;
    for (int round = 0; round < rounds; ++round) {
      double now, old;
      if (round % 2 == 0) {
        old = seconds_a_series(all, before, check);
        now = seconds_a_series(all, today, check);
      } else {
        now = seconds_a_series(all, today, check);
        old = seconds_a_series(all, before, check);
      }
      now_times.push_back(now);
      old_times.push_back(old);
      ratios.push_back(now / old);
    }
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf(
        "%d samples, %zu series, %d rounds: timing error %.3f ms a series, before %.3f ms; "
        "ratio %.3f (%.3f to %.3f)%s\n",
        n, all.size(), rounds, 1e3 * median(now_times), 1e3 * median(old_times), median(ratios),
        *low, *high, std::isfinite(check) ? "" : " (a NaN timing error)");
  }
  std::printf("load average after: %s\n", load_average().c_str());
  return 0;
}
