// The study's shapes (study/synth.py, study/carter.py) on the window 0 .. 1,
// for the tests that measure an error's coverage on seeded series: the
// grid's three (a Gaussian dip of width 0.1, a dip of widths 0.06 before and
// 0.16 after its minimum, a peak of fast rise and slow decay
// exp(-0.01 / s - s / 0.2), s the time since its start), eclipses
// flat-bottomed and V-shaped (first to last contact over half the window), a
// flare whose top falls by 5 % over 0.15 before it decays, and a season (a
// cosine whose period is the window).  u is the time less the extremum's.
#pragma once

#include <algorithm>
#include <cmath>

enum class Shape { symmetric_dip, asymmetric_dip, peak, flat_eclipse, v_eclipse, flare, season };

// A trapezoid of depth 1 from first to last contact over 0.5, reaching the
// bottom `ingress` after first contact.
inline double eclipse(double u, double ingress) {
  return 1.0 - std::clamp((0.25 - std::fabs(u)) / ingress, 0.0, 1.0);
}

inline double shape_value(Shape shape, double u) {
  switch (shape) {
    case Shape::flat_eclipse:
      return eclipse(u, 0.25 / 6.0);
    case Shape::v_eclipse:
      return eclipse(u, 0.25);
    case Shape::flare:
      return u < 0.0     ? std::exp(-0.5 * (u / 0.01) * (u / 0.01))
             : u <= 0.15 ? 1.0 - 0.05 * u / 0.15
                         : 0.95 * std::exp(-0.5 * ((u - 0.15) / 0.15) * ((u - 0.15) / 0.15));
    case Shape::season:
      return 0.5 * (1.0 - std::cos(6.283185307179586 * u));
    case Shape::symmetric_dip:
      return 1.0 - std::exp(-0.5 * (u / 0.10) * (u / 0.10));
    case Shape::asymmetric_dip: {
      const double w = u < 0.0 ? 0.06 : 0.16;
      return 1.0 - std::exp(-0.5 * (u / w) * (u / w));
    }
    case Shape::peak: {
      const double rise = 0.01, decay = 0.20;
      const double s = u + std::sqrt(rise * decay);
      return s > 0.0 ? std::exp(2.0 * std::sqrt(rise / decay) - rise / s - s / decay) : 0.0;
    }
  }
  return 0.0;
}
