// Writes the benchmarks' noisy dip as a sample file, one "time value" line
// per sample: dip_samples N (default 512).
#include <cstdio>
#include <cstdlib>

#include "dip_series.h"

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : MAX_SAMPLES;
  if (n < 1 || n > MAX_SAMPLES) {
    std::fprintf(stderr, "usage: dip_samples [N], 1 <= N <= %d\n", MAX_SAMPLES);
    return 2;
  }
  const SampleSeries s = noisy_dip(n);
  for (int i = 1; i <= n; ++i) std::printf("%.4f %.4f\n", s.t(i), s.y(i));
}
