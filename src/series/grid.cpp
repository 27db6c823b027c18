// Linear resampling onto the uniform grid.
//
// Each grid time is formed afresh from the first sample time, and every
// bracket of samples is tested for every grid time, so the last enclosing
// bracket decides the value: an exact hit on a sample time takes that
// sample's value, and a grid time on a run of equal times takes the last
// sample of the run (or the mean of the last pair when the run ends the
// series).
#include "series/grid.h"

void resample_to_grid(const RealArray& t, const RealArray& y, int n_samples, int n_grid,
                      RealArray& tg, RealArray& yg) {
  const float grid_step = fl((ext(t(n_samples)) - t(1)) / ext(n_grid - 1));

  tg(1) = t(1);
  yg(1) = y(1);
  tg(n_grid) = t(n_samples);
  yg(n_grid) = y(n_samples);

  for (int i = 1; i <= n_grid - 2; ++i) {
    const int k = i + 1;
    const float tau = fl(ext(i) * grid_step + t(1));
    tg(k) = tau;
    // No early exit: a later enclosing bracket overrides an earlier one.
    for (int j = 1; j <= n_samples - 1; ++j) {
      if (t(j) <= tau && tau <= t(j + 1)) {
        if (t(j) == t(j + 1)) {
          yg(k) = fl(0.5L * y(j) + 0.5L * y(j + 1));
        } else {
          const float s = fl((ext(y(j + 1)) - y(j)) / (ext(t(j + 1)) - t(j)));
          yg(k) = fl((ext(tau) - t(j)) * s + y(j));
        }
      }
    }
  }
}
