// The number of grid points for a number of samples.
#pragma once

#include "series/grid.h"

// The sample count clamped to GRID_MIN_POINTS .. GRID_MAX_POINTS, tested in this order.
inline int grid_size(int n_samples) {
  int n_grid = n_samples;
  if (n_samples < GRID_MIN_POINTS) n_grid = GRID_MIN_POINTS;
  if (n_samples > GRID_MAX_POINTS) n_grid = GRID_MAX_POINTS;
  return n_grid;
}
