// Writes the benchmarks' noisy dip as a sample file, one "time value" line
// per sample: dip_samples [N [sorted]] (default 512, in sampling order;
// "sorted" writes the same samples in ascending time order).
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dip_series.h"

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : MAX_SAMPLES;
  const bool sorted = argc > 2 && std::strcmp(argv[2], "sorted") == 0;
  if (n < 1 || n > MAX_SAMPLES || (argc > 2 && !sorted) || argc > 3) {
    std::fprintf(stderr, "usage: dip_samples [N [sorted]], 1 <= N <= %d\n", MAX_SAMPLES);
    return 2;
  }
  const SampleSeries s = noisy_dip(n);
  std::array<std::pair<float, float>, MAX_SAMPLES> samples;
  for (int i = 1; i <= n; ++i) samples[static_cast<std::size_t>(i - 1)] = {s.t(i), s.y(i)};
  if (sorted) std::stable_sort(samples.begin(), samples.begin() + n);
  for (int i = 0; i < n; ++i) {
    std::printf("%.4f %.4f\n", samples[static_cast<std::size_t>(i)].first,
                samples[static_cast<std::size_t>(i)].second);
  }
}
