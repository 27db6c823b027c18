// Mean crossing times of a level by the polyline through the grid points,
// split at t_min into a left side (at or before) and a right side (at or
// after); a crossing exactly at t_min counts on both sides.
#include "extremum/level_crossing.h"

namespace {

// Running mean of list(1 .. count), starting from 0.0.
void running_mean(const RealList<MAX_CROSSINGS>& list, int count, float& mean) {
  mean = 0.0f;
  for (int q = 1; q <= count; ++q) mean = fl(ext(mean) - (ext(mean) - list(q)) / ext(q));
}
}  // namespace

void level_crossing_means(const RealArray& tg, const RealArray& yg, float level, float t_min,
                          int n_grid, float& t_left, float& t_right, CrossingLists& lists) {
  RealList<MAX_CROSSINGS>& left_crossings = lists.left;
  RealList<MAX_CROSSINGS>& right_crossings = lists.right;
  int n_left = 0;
  int n_right = 0;
  auto classify = [&](float crossing_time) {
    if (t_min >= crossing_time) left_crossings(++n_left) = crossing_time;
    if (crossing_time >= t_min) right_crossings(++n_right) = crossing_time;
  };

  for (int m = 1; m <= n_grid - 1; ++m) {
    const float a = yg(m);
    const float b = yg(m + 1);
    // Most intervals lie wholly above the level, in long runs: passed over
    // first, with a test that decides nothing the tests below would not.
    if (a > level && b > level) continue;
    // A flat interval on the level counts once, at its midpoint.
    if (a == level && b == level) classify(fl(0.5L * tg(m) + 0.5L * tg(m + 1)));
    // An interval that starts on the level, or passes through it, counts
    // once; one that only ends on it does not.
    if ((a >= level && level > b) || (a <= level && level < b)) {
      const float fraction = fl((ext(level) - a) / (ext(b) - a));
      classify(fl((1.0L - fraction) * tg(m) + ext(fraction) * tg(m + 1)));
    }
  }

  running_mean(left_crossings, n_left, t_left);
  running_mean(right_crossings, n_right, t_right);
}
