// Mean crossing times of a level by the polyline through the grid points,
// split at t_min into a left side (at or before) and a right side (at or
// after); a crossing exactly at t_min counts on both sides.
#include "extremum/level_crossing.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

// Running mean of list(1 .. count), starting from 0.0.
void running_mean(const RealList<MAX_CROSSINGS>& list, int count, float& mean) {
  mean = 0.0f;
  for (int q = 1; q <= count; ++q) mean = fl(ext(mean) - (ext(mean) - list(q)) / ext(q));
}
// Bit k is set when the interval from yg(first + k) to yg(first + k + 1)
// counts as a crossing of the level, for k < count <= 64: a flat interval on
// the level, one that starts on it, or one that passes through it (not one
// that only ends on it).  Four intervals a step where the SSE unit is there:
// its comparisons are those of the scalar code, and raise the same flags.
std::uint64_t crossed_intervals(const RealArray& yg, int first, int count, float level) {
  std::uint64_t crossed = 0;
  int k = 0;
#if defined(__SSE__)
  const __m128 l = _mm_set1_ps(level);
  for (; k + 4 <= count; k += 4) {
    const __m128 a = _mm_loadu_ps(&yg(first + k));
    const __m128 b = _mm_loadu_ps(&yg(first + k + 1));
    const __m128 on = _mm_and_ps(_mm_cmpeq_ps(a, l), _mm_cmpeq_ps(b, l));
    const __m128 down = _mm_and_ps(_mm_cmpge_ps(a, l), _mm_cmpgt_ps(l, b));
    const __m128 up = _mm_and_ps(_mm_cmple_ps(a, l), _mm_cmplt_ps(l, b));
    const auto bits = static_cast<unsigned>(_mm_movemask_ps(_mm_or_ps(on, _mm_or_ps(down, up))));
    crossed |= std::uint64_t{bits} << k;
  }
#endif
  for (; k < count; ++k) {
    const float a = yg(first + k);
    const float b = yg(first + k + 1);
    const bool on = (a == level) & (b == level);
    const bool through = ((a >= level) & (level > b)) | ((a <= level) & (level < b));
    crossed |= static_cast<std::uint64_t>(on | through) << k;
  }
  return crossed;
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

  // The intervals that cross the level are found 64 at a time without a
  // branch on the signal (where they lie is as good as random, and a branch
  // on it mispredicts), then taken in order.
  for (int first = 1; first <= n_grid - 1; first += 64) {
    const int count = std::min(64, n_grid - first);
    for (std::uint64_t crossed = crossed_intervals(yg, first, count, level); crossed != 0;
         crossed &= crossed - 1) {
      const int m = first + std::countr_zero(crossed);
      const float a = yg(m);
      const float b = yg(m + 1);
      if (a == level && b == level) {
        classify(fl(0.5L * tg(m) + 0.5L * tg(m + 1)));
      } else {
        const float fraction = fl((ext(level) - a) / (ext(b) - a));
        classify(fl((1.0L - fraction) * tg(m) + ext(fraction) * tg(m + 1)));
      }
    }
  }

  running_mean(left_crossings, n_left, t_left);
  running_mean(right_crossings, n_right, t_right);
}
