// The arithmetic discipline of the whole program, in one place.
//
// Every real is stored as a float; every expression is evaluated over
// `ext` operands (x87 extended precision, 64-bit significand) and rounded to
// float by fl() exactly where a value is stored.  Reading code against the
// formulas then shows each rounding at a glance.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <limits>

using ext = long double;
static_assert(std::numeric_limits<ext>::digits == 64,
              "quer4 needs x87 extended precision (64-bit significand) for long double");
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<float>::digits == 24,
              "quer4 stores every real as an IEEE single-precision value");

// The one rounding to single precision (to nearest, ties to even).
inline float fl(ext x) { return static_cast<float>(x); }

// Capacity of every array of the run.
inline constexpr int MAX_SAMPLES = 512;

// A fixed array of reals indexed from 1, as the formulas write it: x(1) .. x(N).
template <int N>
class RealList {
 public:
  float& operator()(int i) {
    assert(i >= 1 && i <= N);
    return v_[static_cast<std::size_t>(i - 1)];
  }
  const float& operator()(int i) const {
    assert(i >= 1 && i <= N);
    return v_[static_cast<std::size_t>(i - 1)];
  }
  static constexpr int capacity() { return N; }

 private:
  std::array<float, N> v_{};
};

using RealArray = RealList<MAX_SAMPLES>;
