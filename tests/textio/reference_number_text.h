// The number texts as the program first wrote and read them, kept as the
// reference that the faster procedures are proven against (tests) and
// measured against (bench).  Not to be changed.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace reference {

inline constexpr int INTEGER_FIELD_WIDTH = 12;
inline constexpr int FIXED_FIELD_WIDTH = 17;
inline constexpr int EXPONENT_FIELD_WIDTH = 14;

// The exact decimal expansion of a finite float, as digits d1 d2 ... with
// value = 0.d1d2... x 10^exponent (d1 not zero), in a fixed-size big number.
struct ExactDecimal {
  char digits[128];
  int count = 0;
  int exponent = 0;
};

// Big unsigned integer in base 1e9, little-endian limbs; 14 limbs hold the
// largest value needed, 2^24 x 5^149 (about 112 decimal digits).
class BigDecimal {
 public:
  explicit BigDecimal(std::uint32_t v) { limb_[0] = v % kBase, limb_[1] = v / kBase, n_ = 2; }
  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < n_; ++i) {
      const std::uint64_t p = std::uint64_t{limb_[i]} * factor + carry;
      limb_[i] = static_cast<std::uint32_t>(p % kBase);
      carry = p / kBase;
    }
    while (carry != 0) {
      limb_[n_++] = static_cast<std::uint32_t>(carry % kBase);
      carry /= kBase;
    }
  }
  // Decimal digits without leading zeros; returns their count (0 for zero).
  int to_digits(char* out) const {
    char buf[kLimbs * 9];
    int len = 0;
    for (int i = n_ - 1; i >= 0; --i) {
      std::uint32_t v = limb_[i];
      for (int k = 8; k >= 0; --k) {
        buf[len + k] = static_cast<char>('0' + v % 10);
        v /= 10;
      }
      len += 9;
    }
    int first = 0;
    while (first < len && buf[first] == '0') ++first;
    std::memcpy(out, buf + first, static_cast<std::size_t>(len - first));
    return len - first;
  }

 private:
  static constexpr std::uint32_t kBase = 1000000000;
  static constexpr int kLimbs = 14;
  std::uint32_t limb_[kLimbs]{};
  int n_;
};

inline ExactDecimal exact_decimal(float magnitude) {
  const auto bits = std::bit_cast<std::uint32_t>(magnitude);
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  std::uint32_t mantissa = bits & 0x7FFFFF;
  int binary_exponent = biased - 150;
  if (biased == 0) {
    binary_exponent = -149;
  } else {
    mantissa |= 0x800000;
  }
  // magnitude = mantissa x 2^binary_exponent
  BigDecimal big(mantissa);
  ExactDecimal d;
  if (binary_exponent >= 0) {
    for (int i = 0; i < binary_exponent; ++i) big.multiply(2);
    d.count = big.to_digits(d.digits);
    d.exponent = d.count;
  } else {
    for (int i = 0; i < -binary_exponent; ++i) big.multiply(5);
    d.count = big.to_digits(d.digits);
    d.exponent = d.count + binary_exponent;
  }
  return d;
}

inline int right_justify(const char* text, int len, int width, char* out) {
  const int pad = width > len ? width - len : 0;
  std::memset(out, ' ', static_cast<std::size_t>(pad));
  std::memcpy(out + pad, text, static_cast<std::size_t>(len));
  return pad + len;
}

class NumberScanner {
 public:
  enum class Result { number, not_a_number, out_of_range };

  void feed(char c);
  bool refused() const { return state_ == State::bad; }  // (an accessor only)
  // Ends the value; on Result::number, value holds it.
  Result finish(float& value);
  // The value in double precision, before the rounding to single; false
  // when the text is not a number.
  bool finish_double(double& value);

 private:
  enum class State { start, sign, integer, fraction, exponent_mark, exponent_sign, exponent, bad };
  static constexpr int kKeptDigits = 800;  // enough to round any decimal to double correctly

  State state_ = State::start;
  bool negative_ = false;
  bool any_digit_ = false;
  bool exponent_negative_ = false;
  bool sticky_ = false;  // a nonzero significant digit beyond the kept ones
  int n_kept_ = 0;
  std::int64_t point_ = 0;     // value = 0.<digits> x 10^(point_ + exponent_)
  std::int64_t exponent_ = 0;  // saturated
  char digits_[kKeptDigits]{};

  void mantissa_digit(char c, bool in_fraction);
  bool exact_double(std::int64_t exponent, double& magnitude) const;
  double library_double(std::int64_t exponent) const;
};

inline int format_integer(std::int32_t value, char* out) {
  char text[16];
  const int len = std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return right_justify(text, len, INTEGER_FIELD_WIDTH, out);
}

inline int format_real(float value, char* out) {
  if (!std::isfinite(value)) {
    // Never written by a run; a field of stars marks it as unprintable.
    std::memset(out, '*', FIXED_FIELD_WIDTH);
    return FIXED_FIELD_WIDTH;
  }
  char text[24];
  int len = 0;
  if (value == 0.0f) {  // also -0
    std::memcpy(text, ".0000000", 8);
    return right_justify(text, 8, FIXED_FIELD_WIDTH, out);
  }
  const ExactDecimal exact = exact_decimal(std::fabs(value));
  // The seven significant digits, rounded half up by the eighth.
  char d[9];
  for (int i = 0; i < 8; ++i) d[i] = i < exact.count ? exact.digits[i] : '0';
  int exponent = exact.exponent;
  if (d[7] >= '5') {
    int i = 6;
    while (i >= 0 && d[i] == '9') d[i--] = '0';
    if (i >= 0) {
      ++d[i];
    } else {  // 9999999|5 became 10000000
      d[0] = '1';
      ++exponent;
    }
  }
  if (value < 0.0f) text[len++] = '-';
  if (exponent >= 1 && exponent <= 8) {
    for (int i = 0; i < exponent; ++i) text[len++] = i < 7 ? d[i] : '0';
    text[len++] = '.';
    for (int i = exponent; i < exponent + 7; ++i) text[len++] = i < 7 ? d[i] : '0';
    return right_justify(text, len, FIXED_FIELD_WIDTH, out);
  }
  text[len++] = d[0];
  text[len++] = '.';
  for (int i = 1; i < 7; ++i) text[len++] = d[i];
  const int shown = exponent - 1;
  len += std::snprintf(text + len, sizeof text - static_cast<std::size_t>(len), "E%c%03d",
                       shown < 0 ? '-' : '+', shown < 0 ? -shown : shown);
  return right_justify(text, len, EXPONENT_FIELD_WIDTH, out);
}

inline void NumberScanner::mantissa_digit(char c, bool in_fraction) {
  any_digit_ = true;
  const bool significant = n_kept_ > 0 || sticky_ || c != '0';
  if (!significant) {
    if (in_fraction) --point_;
    return;
  }
  if (n_kept_ < kKeptDigits) {
    digits_[n_kept_++] = c;
  } else if (c != '0') {
    sticky_ = true;
  }
  if (!in_fraction && point_ < INT64_MAX / 4) ++point_;
}

inline void NumberScanner::feed(char c) {
  const bool digit = c >= '0' && c <= '9';
  const bool exponent_letter = c == 'E' || c == 'e' || c == 'D' || c == 'd';
  switch (state_) {
    case State::start:
      if (c == '+' || c == '-') {
        negative_ = c == '-';
        state_ = State::sign;
        return;
      }
      [[fallthrough]];
    case State::sign:
      if (digit) {
        mantissa_digit(c, false);
        state_ = State::integer;
      } else if (c == '.') {
        state_ = State::fraction;
      } else {
        state_ = State::bad;
      }
      return;
    case State::integer:
    case State::fraction:
      if (digit) {
        mantissa_digit(c, state_ == State::fraction);
      } else if (c == '.' && state_ == State::integer) {
        state_ = State::fraction;
      } else if (exponent_letter && any_digit_) {
        state_ = State::exponent_mark;
      } else if (c == '-' && any_digit_) {
        exponent_negative_ = true;
        state_ = State::exponent_sign;
      } else {
        state_ = State::bad;
      }
      return;
    case State::exponent_mark:
      if (c == '+' || c == '-') {
        exponent_negative_ = c == '-';
        state_ = State::exponent_sign;
        return;
      }
      [[fallthrough]];
    case State::exponent_sign:
    case State::exponent:
      if (digit) {
        if (exponent_ < 1000000000) exponent_ = exponent_ * 10 + (c - '0');
        state_ = State::exponent;
      } else {
        state_ = State::bad;
      }
      return;
    case State::bad:
      return;
  }
}

// The digits as an integer M and a power of ten 10^p: when M is below 2^53
// and |p| at most 22, both are exact doubles and one multiplication or
// division rounds correctly, as the C library's conversion would.
inline bool NumberScanner::exact_double(std::int64_t exponent, double& magnitude) const {
  static constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (sticky_ || n_kept_ > 19) return false;
  std::uint64_t m = 0;
  for (int i = 0; i < n_kept_; ++i) m = m * 10 + static_cast<std::uint64_t>(digits_[i] - '0');
  const std::int64_t p = exponent - n_kept_;
  if (m > (std::uint64_t{1} << 53) || p < -22 || p > 22) return false;
  const double mantissa = static_cast<double>(m);
  magnitude = p >= 0 ? mantissa * powers_of_ten[p] : mantissa / powers_of_ten[-p];
  return true;
}

// 0.<digits>[1]e<exponent>, converted by the C library (correctly rounded);
// the 1 stands for the nonzero digits beyond the kept ones.
inline double NumberScanner::library_double(std::int64_t exponent) const {
  char text[kKeptDigits + 32];
  int len = 0;
  text[len++] = '0';
  text[len++] = '.';
  std::memcpy(text + len, digits_, static_cast<std::size_t>(n_kept_));
  len += n_kept_;
  if (sticky_) text[len++] = '1';
  text[len++] = 'e';
  if (exponent < 0) text[len++] = '-';
  // Far beyond the double range either way; the clamp keeps the text short.
  std::uint64_t e = static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent);
  if (e > 100000) e = 100000;
  char reversed[8];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + e % 10);
    e /= 10;
  } while (e != 0);
  while (n > 0) text[len++] = reversed[--n];
  text[len] = '\0';
  return std::strtod(text, nullptr);
}

inline bool NumberScanner::finish_double(double& value) {
  const bool complete = state_ == State::exponent ||
                        ((state_ == State::integer || state_ == State::fraction) && any_digit_);
  if (!complete) return false;
  double magnitude = 0.0;
  if (n_kept_ > 0) {
    const std::int64_t e = point_ + (exponent_negative_ ? -exponent_ : exponent_);
    if (!exact_double(e, magnitude)) magnitude = library_double(e);
  }
  value = negative_ ? -magnitude : magnitude;
  return true;
}

inline NumberScanner::Result NumberScanner::finish(float& value) {
  double converted = 0.0;
  if (!finish_double(converted)) return Result::not_a_number;
  if (std::fabs(converted) > static_cast<double>(FLT_MAX)) return Result::out_of_range;
  value = static_cast<float>(converted);
  return Result::number;
}

inline NumberScanner::Result scan_number(std::string_view text, float& value) {
  NumberScanner scanner;
  for (const char c : text) scanner.feed(c);
  return scanner.finish(value);
}

}  // namespace reference
