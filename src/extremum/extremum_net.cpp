// The extremum-finding net: 2n inputs (the candidates' left and right
// crossing means), two hidden means, and one output whose two weights are
// set in closed form so that the per-candidate combinations
// b * t_left(k) + (1 - b) * t_right(k) spread least about their mean.
#include "extremum/extremum_net.h"

#include <cmath>

ExtremumNetSizes size_extremum_net(int n_candidates) {
  ExtremumNetSizes sizes;
  sizes.extremum_input_neurons = 2 * n_candidates;
  sizes.extremum_hidden_neurons = 2;
  sizes.extremum_output_neurons = 1;
  sizes.extremum_synapses = sizes.extremum_hidden_neurons * sizes.extremum_input_neurons +
                            sizes.extremum_hidden_neurons * sizes.extremum_output_neurons;
  return sizes;
}

float combine_candidates(int n_candidates, const RealArray& t_left, const RealArray& t_right,
                         const RangeScale& time_scale, ExtremumNetWorkspace& w) {
  const int n = n_candidates;

  // Both hidden neurons weigh their inputs by the same 1 / n.
  w.input_weight = fl(1.0L / ext(n));

  w.mean_left = 0.0f;
  for (int k = 1; k <= n; ++k) w.mean_left = fl(ext(t_left(k)) * w.input_weight + w.mean_left);
  w.mean_right = 0.0f;
  for (int k = 1; k <= n; ++k) w.mean_right = fl(ext(t_right(k)) * w.input_weight + w.mean_right);

  // cross_sum takes the unrounded difference g, square_sum the rounded one.
  w.cross_sum = 0.0f;
  w.square_sum = 0.0f;
  for (int k = 1; k <= n; ++k) {
    const float dl = fl(ext(t_left(k)) - w.mean_left);
    const float dr = fl(ext(t_right(k)) - w.mean_right);
    const ext g = ext(dl) - dr;
    w.cross_sum = fl(g * dr + w.cross_sum);
    const float g_stored = fl(g);
    w.square_sum = fl(ext(fl(ext(g_stored) * g_stored)) + w.square_sum);
  }

  if (w.square_sum == 0.0f) {
    // Nothing to weigh (always so for a single candidate): both sides count
    // alike, and the output is the midpoint of the two means.
    w.left_share = 0.5f;
    w.right_share = 0.5f;
  } else {
    w.left_share = fl(-(ext(w.cross_sum) / w.square_sum));
    w.right_share = fl(1.0L - w.left_share);
  }

  w.raw_time = fl(ext(w.mean_left) * w.left_share + ext(w.mean_right) * w.right_share);

  // Clamp onto the grid's span [0, 1], lower bound first.
  float clamped = w.raw_time;
  if (clamped <= 0.0f) clamped = 0.0f;
  if (clamped > 1.0f) clamped = 1.0f;

  return fl(ext(time_scale.range) * clamped + time_scale.minimum);
}

float estimate_extremum_error(float residual_entropy, const RangeScale& time_scale) {
  const float pi = fl(ext(fl(std::atan(1.0L))) * 4.0L);
  // Undo 0.5 * (ln(2 pi S) + 1): w is the mean squared residual S.
  const float u = fl(2.0L * residual_entropy - 1.0L);
  const float v = fl(std::exp(ext(u)));
  const float w = fl(ext(v) * 0.5L / pi);
  const float x = fl(std::sqrt(ext(w)));
  return fl(ext(x) * 0.5L * time_scale.range);
}
