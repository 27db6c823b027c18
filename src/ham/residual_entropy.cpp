// Residual entropy: 0.5 * (ln(2 pi S) + 1) with S the running mean of the
// squared residuals, raised to RESIDUAL_FLOOR.
#include "ham/residual_entropy.h"

#include <cmath>

void measure_residual_entropy(const RealArray& y_in, const RealArray& y_rec, int n, float& result) {
  const float pi = fl(ext(fl(std::atan(1.0L))) * 4.0L);

  float mean_sq_residual = 0.0f;
  for (int i = 1; i <= n; ++i) {
    const float d = fl(ext(y_in(i)) - y_rec(i));
    const float q = fl(ext(d) * d);
    mean_sq_residual = fl(ext(mean_sq_residual) - (ext(mean_sq_residual) - q) / ext(i));
  }

  if (!(RESIDUAL_FLOOR <= mean_sq_residual)) mean_sq_residual = RESIDUAL_FLOOR;

  const float a = fl(2.0L * pi * mean_sq_residual);
  const float log_a = fl(std::log(ext(a)));
  result = fl((ext(log_a) + 1.0L) * 0.5L);
}
