// Linear resampling onto the uniform grid.
//
// Each grid time is formed afresh from the first sample time.  Of all the
// brackets of samples that enclose a grid time, the last one decides the
// value: an exact hit on a sample time takes that sample's value, and a grid
// time on a run of equal times takes the last sample of the run (or the mean
// of the last pair when the run ends the series).
//
// Every enclosing bracket is evaluated, in ascending order, so that the
// arithmetic done, and with it every floating-point exception raised, is
// that of testing every bracket for every grid time.  With the times in
// ascending order and no NaN among them, the enclosing brackets of a grid
// time are consecutive, and two binary searches find them; comparisons of
// numbers raise no exception, so the searches raise none.  Otherwise (times
// out of order, a NaN time or a NaN grid time) every bracket is tested.
#include "series/grid.h"

#include <bit>
#include <cstdint>

namespace {

// The samples indexed from 1, as the formulas write them.
class Samples {
 public:
  explicit Samples(std::span<const float> v) : v_(v) {}
  float operator()(int i) const { return v_[static_cast<std::size_t>(i - 1)]; }

 private:
  std::span<const float> v_;
};

bool is_nan(float x) { return (std::bit_cast<std::uint32_t>(x) & 0x7fffffffu) > 0x7f800000u; }

// True when t(1 .. n) holds no NaN and never decreases.
bool ascending_numbers(const Samples& t, int n) {
  for (int m = 1; m <= n; ++m) {
    if (is_nan(t(m))) return false;
  }
  for (int m = 2; m <= n; ++m) {
    if (t(m) < t(m - 1)) return false;
  }
  return true;
}

// The value of bracket j (samples j and j + 1) at the grid time tau.
float bracket_value(const Samples& t, const Samples& y, int j, float tau) {
  if (t(j) == t(j + 1)) return fl(0.5L * y(j) + 0.5L * y(j + 1));
  const float s = fl((ext(y(j + 1)) - y(j)) / (ext(t(j + 1)) - t(j)));
  return fl((ext(tau) - t(j)) * s + y(j));
}

// The number of leading times below tau (or_equal: at or below it), for
// ascending times t(1 .. n).
int leading_below(const Samples& t, int n, float tau, bool or_equal) {
  int low = 0, high = n;  // the count lies in low .. high
  while (low < high) {
    const int mid = low + (high - low) / 2 + 1;
    if (or_equal ? t(mid) <= tau : t(mid) < tau) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return low;
}

}  // namespace

void resample_to_grid(const RealArray& t, const RealArray& y, int n_samples, int n_grid,
                      RealArray& tg, RealArray& yg) {
  const auto n = static_cast<std::size_t>(n_samples);
  resample_to_grid(std::span(&t(1), n), std::span(&y(1), n), n_grid, tg, yg);
}

void resample_to_grid(std::span<const float> t_given, std::span<const float> y_given, int n_grid,
                      RealArray& tg, RealArray& yg) {
  const Samples t(t_given), y(y_given);
  const int n_samples = static_cast<int>(t_given.size());
  const float grid_step = fl((ext(t(n_samples)) - t(1)) / ext(n_grid - 1));

  tg(1) = t(1);
  yg(1) = y(1);
  tg(n_grid) = t(n_samples);
  yg(n_grid) = y(n_samples);

  const bool search = ascending_numbers(t, n_samples);
  for (int i = 1; i <= n_grid - 2; ++i) {
    const int k = i + 1;
    const float tau = fl(ext(i) * grid_step + t(1));
    tg(k) = tau;
    if (search && !is_nan(tau)) {
      // Bracket j encloses tau when t(j) <= tau, so j up to the number of
      // times at or below tau, and tau <= t(j + 1), so j from the number of
      // times below tau on.
      const int below = leading_below(t, n_samples, tau, false);
      const int at_or_below = leading_below(t, n_samples, tau, true);
      const int first = below > 1 ? below : 1;
      const int last = at_or_below < n_samples - 1 ? at_or_below : n_samples - 1;
      for (int j = first; j <= last; ++j) yg(k) = bracket_value(t, y, j, tau);
    } else {
      for (int j = 1; j <= n_samples - 1; ++j) {
        if (t(j) <= tau && tau <= t(j + 1)) yg(k) = bracket_value(t, y, j, tau);
      }
    }
  }
}
