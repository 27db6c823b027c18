// Seeded random data files: shapes, sizes, offsets and the many written forms
// of the program's number syntax, so that a reader or estimator difference
// shows somewhere among a thousand of them.
#pragma once

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace batch_test {

inline std::string random_data_file(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Mostly ordinary series; some tiny, some beyond 512 samples.
  const int size_kind = pick(20);
  const int n = size_kind == 0 ? 1 + pick(4) : size_kind == 1 ? 513 + pick(100) : 5 + pick(300);
  const double offsets[] = {0.0, 0.0, -50.0, 1e3, 2.4e6, 1e-3};
  const double start = offsets[pick(6)];
  const double span = std::pow(10.0, -2.0 + 5.0 * u(rng));
  const double centre = u(rng), width = 0.05 + 0.3 * u(rng);
  const double depth = pick(2) == 0 ? 1.0 : -1.0;  // a dip or a peak
  const double noise = 0.3 * u(rng) * u(rng);
  const double level = -5.0 + 10.0 * u(rng);
  const int shape = pick(8);  // 0: constant, 1: linear, else a dip or a peak
  const int style = pick(6);
  std::string text;
  char buf[128];
  for (int i = 0; i < n; ++i) {
    const double x = u(rng);  // any order
    const double t = start + span * x;
    double y = level;
    if (shape == 1) y += x;
    if (shape >= 2) y -= depth * std::exp(-0.5 * std::pow((x - centre) / width, 2));
    if (shape != 0) y += noise * (u(rng) - 0.5);
    const int digits = 3 + pick(7);
    switch (style) {
      case 0:
        std::snprintf(buf, sizeof buf, "%.*g %.*g\n", digits + 2, t, digits, y);
        break;
      case 1:
        std::snprintf(buf, sizeof buf, "%.*E,%.*e\r\n", digits, t, digits, y);
        break;
      case 2:
        std::snprintf(buf, sizeof buf, "\t%.*f \t %.*g extra 99\n", digits, t, digits, y);
        break;
      case 3: {  // D exponents, a value on the next line, blank lines
        std::snprintf(buf, sizeof buf, "%.*E\n\n%.*E\n", digits, t, digits, y);
        for (char* c = buf; *c; ++c) {
          if (*c == 'E') *c = pick(2) ? 'D' : 'd';
        }
        break;
      }
      case 4:
        std::snprintf(buf, sizeof buf, "%.*g , %.*g\n", digits, t, digits, y);
        break;
      default:  // times repeated now and then
        std::snprintf(buf, sizeof buf, "%.6g %.*g\n", pick(4) == 0 ? start : t, digits, y);
        break;
    }
    text += buf;
  }
  return text;
}

}  // namespace batch_test
