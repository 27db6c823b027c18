// The cost of the fitted estimate with its timing error against the nets'
// timing error, in one alternating run: each round times, on the same 64
// seeded series, (a) the nets' estimate with the timing error of the code
// the fit was measured against at first (the frozen copy in
// timing_error_baseline/), (b) the nets' estimate with today's timing error
// and (c) the fit with its own, in the order abc, then cba, so that changes
// of machine load touch all alike.  Prints per sample count the median time
// a series of each, the median ratios c/a and c/b with their ranges, the
// fit's series a second on one core, and the load average.
//
//   fit_cost [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cost_series.h"
#include "quer4/quer4.h"
#include "timing_error_baseline/timing_error.h"

namespace {

using Series = DipSamples;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
  std::printf("load average before: %s\n", load_average().c_str());
  const quer4::Options nets{.k = 0.4f, .extremum = quer4::Extremum::minimum};
  quer4::Options nets_error = nets;
  nets_error.timing_error = true;
  quer4::Options fit = nets_error;
  fit.method = quer4::Method::fit;
  for (const int n : {100, 512}) {
    std::mt19937 gen(20261224u + static_cast<unsigned>(n));
    std::vector<Series> all;
    for (int i = 0; i < 64; ++i) all.push_back(random_dip(n, gen));
    const auto before = [&](const Series& s) {
      const quer4::Result r = quer4::estimate(s.t, s.y, nets);
      return r.status == quer4::Status::ok
                 ? double(quer4::timing_baseline::estimate_timing_error(s.t, s.y, nets, r))
                 : 0.0;
    };
    const auto today = [&](const Series& s) {
      return double(quer4::estimate(s.t, s.y, nets_error).timing_error);
    };
    const auto fitted = [&](const Series& s) {
      return double(quer4::estimate(s.t, s.y, fit).timing_error);
    };
    double check = 0.0;
    std::vector<double> a, b, c, over_before, over_today;
    for (int round = 0; round < rounds; ++round) {
      double ta, tb, tc;
      if (round % 2 == 0) {
        ta = seconds_a_series(all, before, check);
        tb = seconds_a_series(all, today, check);
        tc = seconds_a_series(all, fitted, check);
      } else {
        tc = seconds_a_series(all, fitted, check);
        tb = seconds_a_series(all, today, check);
        ta = seconds_a_series(all, before, check);
      }
      a.push_back(ta);
      b.push_back(tb);
      c.push_back(tc);
      over_before.push_back(tc / ta);
      over_today.push_back(tc / tb);
    }
    const auto [bl, bh] = std::minmax_element(over_before.begin(), over_before.end());
    const auto [tl, th] = std::minmax_element(over_today.begin(), over_today.end());
    std::printf(
        "%d samples, %d rounds: nets + first timing error %.3f ms, nets + today's %.3f ms, "
        "fit + its timing error %.3f ms; fit / first %.3f (%.3f to %.3f), fit / today's %.3f "
        "(%.3f to %.3f); the fit %.0f series a second on one core%s\n",
        n, rounds, 1e3 * median(a), 1e3 * median(b), 1e3 * median(c), median(over_before), *bl, *bh,
        median(over_today), *tl, *th, 1.0 / median(c), check == check ? "" : " (a NaN)");
  }
  std::printf("load average after: %s\n", load_average().c_str());
  return 0;
}
