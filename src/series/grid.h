// Linear resampling of the time-ordered samples onto a uniform time grid.
#pragma once

#include <span>

#include "extended.h"

inline constexpr int GRID_MIN_POINTS = 50;
inline constexpr int GRID_MAX_POINTS = 100;

// Fills tg(1..n_grid) and yg (yg(k) only where a bracket encloses the grid
// time) from the ascending samples t, y (1..n_samples).
void resample_to_grid(const RealArray& t, const RealArray& y, int n_samples, int n_grid,
                      RealArray& tg, RealArray& yg);
// The same for any number of samples, t[0 .. n-1] and y of the same length.
void resample_to_grid(std::span<const float> t, std::span<const float> y, int n_grid, RealArray& tg,
                      RealArray& yg);
