// The refined ephemeris: a weighted least-squares line through the observed
// times of extremum against their cycle numbers.
#include <cmath>
#include <vector>

#include "core/ephemeris.h"
#include "quer4/quer4.h"

namespace quer4::detail {

EphemerisFit fit_ephemeris(std::span<const CycleResult> results) {
  EphemerisFit fit;
  fit.t0 = fit.period = fit.e_t0 = fit.e_period = fit.covariance = fit.chi2_dof = NAN;
  // The line is fitted to O - C against E + phase, which keeps every sum
  // small whatever the epoch; the refined ephemeris is the given one plus
  // the line.
  struct Point {
    long double x, y, weight;
  };
  std::vector<Point> points;
  bool weighted = true;
  const Ephemeris* ephemeris = nullptr;
  for (const CycleResult& c : results) {
    if (c.result.status != Status::ok || !std::isfinite(c.o_c)) continue;
    ephemeris = &c.ephemeris;
    const long double x = (long double)c.cycle + c.ephemeris.phase;
    const double e = c.result.timing_error;
    if (!(std::isfinite(e) && e > 0)) weighted = false;
    points.push_back({x, c.o_c, std::isfinite(e) && e > 0 ? 1.0L / ((long double)e * e) : 1.0L});
  }
  fit.n = static_cast<int>(points.size());
  fit.weighted = weighted && !points.empty();
  if (points.size() < 2) return fit;
  if (!fit.weighted) {
    for (Point& p : points) p.weight = 1;
  }

  long double s = 0, sx = 0, sy = 0;
  for (const Point& p : points) {
    s += p.weight;
    sx += p.weight * p.x;
    sy += p.weight * p.y;
  }
  const long double mean_x = sx / s, mean_y = sy / s;
  long double sxx = 0, sxy = 0;
  for (const Point& p : points) {
    sxx += p.weight * (p.x - mean_x) * (p.x - mean_x);
    sxy += p.weight * (p.x - mean_x) * (p.y - mean_y);
  }
  const long double slope = sxy / sxx;
  const long double intercept = mean_y - slope * mean_x;
  long double chi2 = 0;
  for (const Point& p : points) {
    const long double r = p.y - intercept - slope * p.x;
    chi2 += p.weight * r * r;
  }
  const int dof = fit.n - 2;
  fit.chi2_dof = dof > 0 ? double(chi2 / dof) : NAN;
  // The covariance of the line's intercept and slope; without timing errors
  // it is scaled by the residuals' variance.
  long double var_slope = 1 / sxx;
  long double var_intercept = 1 / s + mean_x * mean_x / sxx;
  long double cov = -mean_x / sxx;
  if (!fit.weighted) {
    const long double scale = dof > 0 ? chi2 / dof : NAN;
    var_slope *= scale;
    var_intercept *= scale;
    cov *= scale;
  }
  fit.t0 = double(ephemeris->t0 + intercept);
  fit.period = double(ephemeris->period + slope);
  fit.e_t0 = double(std::sqrt(var_intercept));
  fit.e_period = double(std::sqrt(var_slope));
  fit.covariance = double(cov);
  fit.ok = true;
  return fit;
}

}  // namespace quer4::detail
