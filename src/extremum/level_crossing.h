// Mean times at which the recognized signal crosses a level, on either side
// of the time of its minimum.
#pragma once

#include "extended.h"

inline constexpr int MAX_CROSSINGS = 1024;

// The crossing times of one level, on either side; owned by the caller so
// that they are neither static nor cleared afresh for every level.
struct CrossingLists {
  RealList<MAX_CROSSINGS> left;
  RealList<MAX_CROSSINGS> right;
};

void level_crossing_means(const RealArray& tg, const RealArray& yg, float level, float t_min,
                          int n_grid, float& t_left, float& t_right, CrossingLists& lists);
