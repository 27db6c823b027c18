// The time of the skewed shape exp(-z^2 / 2), shared by the fit's model and
// the timing error's shape fit: z = log(1 + x) / lambda with x = lambda u,
// u the time from the centre in widths, and dz/dlambda.
#pragma once

#include <cmath>

namespace quer4::detail {

struct SkewedTime {
  double z, dz_dlambda;
};

// For x > -1.  By their series where x is small, which the quotients would
// lose to cancellation.
inline SkewedTime skewed_time(double u, double x, double lambda) {
  if (std::fabs(x) < 1.0e-4) {
    return {u * (1.0 - x / 2.0 + x * x / 3.0 - x * x * x / 4.0),
            u * u * (-0.5 + 2.0 * x / 3.0 - 0.75 * x * x)};
  }
  const double z = std::log1p(x) / lambda;
  return {z, (u / (1.0 + x) - z) / lambda};
}

}  // namespace quer4::detail
