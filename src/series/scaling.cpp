// Min-max normalisation onto [0, 1] and the polarity rule.
#include "series/scaling.h"

void normalise_range(RealArray& x, int n, float& minimum, float& range) {
  float maximum = x(1);
  minimum = x(1);
  for (int i = 2; i <= n; ++i) {
    if (x(i) > maximum) maximum = x(i);
    if (x(i) < minimum) minimum = x(i);
  }
  range = fl(ext(maximum) - minimum);
  // A true division by the stored range, never a multiplication by its reciprocal.
  for (int i = 1; i <= n; ++i) x(i) = fl((ext(x(i)) - minimum) / range);
}

void apply_polarity_rule(RealArray& yg, int n_grid, RangeScale& value_scale, int& flipped) {
  flipped = 0;
  const int middle_index = n_grid / 2;
  if (yg(middle_index) > FLIP_THRESHOLD) {
    flipped = 1;
    flip_polarity(yg, n_grid, value_scale);
  }
}

void flip_polarity(RealArray& yg, int n_grid, RangeScale& value_scale) {
  for (int j = 1; j <= n_grid; ++j) {
    yg(j) = fl(ext(yg(j)) * value_scale.range + value_scale.minimum);
    yg(j) = -yg(j);
  }
  normalise_range(yg, n_grid, value_scale.minimum, value_scale.range);
}
