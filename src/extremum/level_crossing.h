// Mean times at which the recognized signal crosses a level, on either side
// of the time of its minimum.
#pragma once

#include "extended.h"

inline constexpr int MAX_CROSSINGS = 1024;

void level_crossing_means(const RealArray& tg, const RealArray& yg, float level, float t_min,
                          int n_grid, float& t_left, float& t_right);
