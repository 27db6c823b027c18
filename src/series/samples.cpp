#include "series/samples.h"

#include <utility>

void order_by_time(RealArray& t, RealArray& y, int n_samples) { exchange_sort(t, n_samples, y); }

void exchange_sort(RealArray& key, int n, RealArray& companion) {
  if (n <= 1) return;
  for (int i = 1; i <= n - 1; ++i) {
    for (int j = i + 1; j <= n; ++j) {
      if (key(i) > key(j)) {
        std::swap(key(i), key(j));
        std::swap(companion(i), companion(j));
      }
    }
  }
}
