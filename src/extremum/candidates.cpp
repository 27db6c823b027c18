// The extremum stage: the minimum of the recognized signal, the candidates
// (interior points no higher than the lower end value), their crossing
// means, the extremum-finding net and the error estimate, and finally the
// grid signal restored to the input's units and sign.
#include "extremum/candidates.h"

#include "extremum/level_crossing.h"

void find_extremum(RealArray& tg, RealArray& yg, int n_grid, const RangeScale& time_scale,
                   const RangeScale& value_scale, int flipped, float residual_entropy,
                   ExtremumResults& results, ExtremumWorkspace& w) {
  // The last grid point holding the smallest value gives t_min.
  w.t_min = tg(1);
  w.y_min = yg(1);
  for (int j = 2; j <= n_grid; ++j) {
    if (yg(j) <= w.y_min) {
      w.t_min = tg(j);
      w.y_min = yg(j);
    }
  }

  w.level_limit = (yg(n_grid) <= yg(1)) ? yg(n_grid) : yg(1);

  w.n_candidates = 0;
  for (int i = 2; i <= n_grid - 1; ++i) {
    if (yg(i) <= w.level_limit) {
      const int k = ++w.n_candidates;
      level_crossing_means(tg, yg, yg(i), w.t_min, n_grid, w.t_left(k), w.t_right(k), w.crossings);
    }
  }

  // Run even without a candidate; the caller sees that from the sizes.
  results.sizes = size_extremum_net(w.n_candidates);
  results.time_of_extremum =
      combine_candidates(w.n_candidates, w.t_left, w.t_right, time_scale, w.net);
  results.extremum_error = estimate_extremum_error(residual_entropy, time_scale);

  for (int j = 1; j <= n_grid; ++j) {
    tg(j) = fl(ext(tg(j)) * time_scale.range + time_scale.minimum);
    yg(j) = fl(ext(yg(j)) * value_scale.range + value_scale.minimum);
    if (flipped == 1) yg(j) = -yg(j);
  }
}
