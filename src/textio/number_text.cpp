#include "textio/number_text.h"

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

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

ExactDecimal exact_decimal(float magnitude) {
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

int right_justify(const char* text, int len, int width, char* out) {
  const int pad = width > len ? width - len : 0;
  std::memset(out, ' ', static_cast<std::size_t>(pad));
  std::memcpy(out + pad, text, static_cast<std::size_t>(len));
  return pad + len;
}

}  // namespace

int format_integer(std::int32_t value, char* out) {
  std::memset(out, ' ', INTEGER_FIELD_WIDTH);
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  int i = INTEGER_FIELD_WIDTH;
  do {
    out[--i] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) out[--i] = '-';
  return INTEGER_FIELD_WIDTH;
}

namespace {

using u128 = unsigned __int128;

constexpr std::uint32_t kTenToTheSeven = 10000000;
constexpr int kLargestShortScale = 31;  // 10^31 x 2^24 still fits in 128 bits

constexpr auto kPowersOfTen128 = [] {
  std::array<u128, kLargestShortScale + 1> p{};
  p[0] = 1;
  for (int i = 1; i <= kLargestShortScale; ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// The first eight significant digits of the exact decimal expansion of a
// finite nonzero magnitude, as the integer digits (10^7 <= digits < 10^8),
// and exponent, with magnitude = 0.d1d2... x 10^exponent.
void first_eight_digits(float magnitude, std::uint32_t& digits, int& exponent) {
  const auto bits = std::bit_cast<std::uint32_t>(magnitude);
  const int biased = static_cast<int>(bits >> 23);
  const int binary_exponent = biased - 150;  // magnitude = m x 2^binary_exponent
  const std::uint64_t m = (bits & 0x7FFFFF) | 0x800000;
  // At most floor(log10(magnitude)), and at least it less one (m >= 2^23).
  const int lower_log = ((binary_exponent + 23) * 78913) >> 18;
  const int scale = 7 - lower_log;  // magnitude x 10^scale lies in [10^7, 10^9)
  if (biased == 0 || scale > kLargestShortScale) {
    // Subnormal or below about 1e-24: the digits of the full expansion.
    const ExactDecimal exact = exact_decimal(magnitude);
    digits = 0;
    for (int i = 0; i < 8; ++i)
      digits = digits * 10 + (i < exact.count ? exact.digits[i] - '0' : 0);
    exponent = exact.exponent;
    return;
  }
  u128 scaled;  // floor(magnitude x 10^scale), exactly
  if (scale >= 0) {
    const u128 n = u128{m} * kPowersOfTen128[scale];
    scaled = binary_exponent >= 0 ? n << binary_exponent : n >> -binary_exponent;
  } else {  // magnitude >= 10^8: an integer
    scaled = (u128{m} << binary_exponent) / kPowersOfTen128[-scale];
  }
  exponent = 8 - scale;
  if (scaled >= 10 * u128{kTenToTheSeven}) {  // floor(floor(y) / 10) is floor(y / 10)
    scaled /= 10;
    ++exponent;
  }
  digits = static_cast<std::uint32_t>(scaled);
}

}  // namespace

int format_real(float value, char* out) {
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
  std::uint32_t eight = 0;
  int exponent = 0;
  first_eight_digits(std::fabs(value), eight, exponent);
  // The seven significant digits, rounded half up by the eighth.
  std::uint32_t seven = eight / 10 + (eight % 10 >= 5);
  if (seven == kTenToTheSeven) {  // 9999999|5 became 10000000
    seven /= 10;
    ++exponent;
  }
  char d[7];
  for (int i = 6; i >= 0; --i, seven /= 10) d[i] = static_cast<char>('0' + seven % 10);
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
  const int shown = exponent - 1;  // -45 .. +38
  const int shown_magnitude = shown < 0 ? -shown : shown;
  text[len++] = 'E';
  text[len++] = shown < 0 ? '-' : '+';
  text[len++] = static_cast<char>('0' + shown_magnitude / 100);
  text[len++] = static_cast<char>('0' + shown_magnitude / 10 % 10);
  text[len++] = static_cast<char>('0' + shown_magnitude % 10);
  return right_justify(text, len, EXPONENT_FIELD_WIDTH, out);
}

void NumberScanner::mantissa_digit(char c, bool in_fraction) {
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

void NumberScanner::feed(char c) {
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

namespace {

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t kLargestExactInteger = std::uint64_t{1} << 53;

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

static_assert(std::endian::native == std::endian::little, "words are read as little-endian");

// Digits with at most one point among them that end within the eight bytes
// from p, taken in one word: advances p to their end and sets m, digits and
// fraction (the digits after the point); false, changing nothing, when
// there are not eight bytes, no digit, or the digits go on.
bool digits_in_a_word(const char*& p, const char* end, std::uint64_t& m, int& digits,
                      int& fraction) {
  if (end - p < 8) return false;
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  const std::uint64_t x = word ^ 0x3030303030303030;  // a digit's byte becomes 0 .. 9
  // The top bit of each byte that is not a digit (x above 9); a carry goes
  // only into bytes after such a byte, and not from a point.
  const std::uint64_t not_digit = ((x + 0x7676767676767676) | x) & 0x8080808080808080;
  if (not_digit == 0) return false;
  const int first = std::countr_zero(not_digit) >> 3;
  int n = first;
  int after = first;
  int after_point = 0;
  std::uint64_t joined = x;
  if (p[first] == '.') {
    const std::uint64_t rest = first < 7 ? not_digit & (~std::uint64_t{0} << (8 * first + 8)) : 0;
    if (rest == 0) return false;
    after = std::countr_zero(rest) >> 3;
    n = after - 1;
    after_point = after - first - 1;
    // The digits after the point moved down over it.
    const std::uint64_t before_point = (std::uint64_t{1} << (8 * first)) - 1;
    joined = (x & before_point) | ((x >> 8) & ~before_point);
  }
  if (n == 0) return false;
  // The n digits to the top of the word, as the last of eight with zeros
  // before them; the eight combined in pairs, fours and the whole.
  std::uint64_t v = joined << (64 - 8 * n);
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFF;
  v = (v * 10000 + (v >> 32)) & 0xFFFFFFFF;
  m = v;
  digits = n;
  fraction = after_point;
  p += after;
  return true;
}

}  // namespace

int scan_short_number(std::string_view text, double& value) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // All digits as one integer, the point left out: value = m x 10^(exponent - fraction).
  std::uint64_t m = 0;
  int digits = 0;
  int fraction = 0;
  if (!digits_in_a_word(p, end, m, digits, fraction)) {
    const char* point = nullptr;
    for (; p != end; ++p) {
      const unsigned d = static_cast<unsigned char>(*p) - unsigned{'0'};
      if (d < 10) {
        m = m * 10 + d;  // wraps only beyond 19 digits
        ++digits;
      } else if (*p == '.' && point == nullptr) {
        point = p;
      } else {
        break;
      }
    }
    if (point != nullptr) fraction = static_cast<int>(p - point - 1);
  }
  // More than 19 digits may not fit in m; none is no number.
  if (digits == 0 || digits > 19) return 0;
  int exponent = 0;
  if (p != end && (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd' || *p == '-')) {
    const char* q = p + 1;
    bool exponent_negative = *p == '-';
    if (*p != '-' && q != end && (*q == '+' || *q == '-')) exponent_negative = *q++ == '-';
    const char* const exponent_start = q;
    for (; q != end && is_digit(*q) && q - exponent_start < 4; ++q) {
      exponent = exponent * 10 + (*q - '0');
    }
    if (q == exponent_start || (q != end && is_digit(*q))) return 0;  // none, or a long one
    if (exponent_negative) exponent = -exponent;
    p = q;
  }
  double magnitude = 0.0;
  if (m != 0) {
    const int power = exponent - fraction;
    if (m > kLargestExactInteger || power < -22 || power > 22) return 0;
    magnitude = power >= 0 ? static_cast<double>(m) * kPowersOfTen[power]
                           : static_cast<double>(m) / kPowersOfTen[-power];
  }
  value = negative ? -magnitude : magnitude;
  return static_cast<int>(p - begin);
}

// The digits as an integer M and a power of ten 10^p: when M is below 2^53
// and |p| at most 22, both are exact doubles and one multiplication or
// division rounds correctly, as the C library's conversion would.
bool NumberScanner::exact_double(std::int64_t exponent, double& magnitude) const {
  if (sticky_ || n_kept_ > 19) return false;
  std::uint64_t m = 0;
  for (int i = 0; i < n_kept_; ++i) m = m * 10 + static_cast<std::uint64_t>(digits_[i] - '0');
  const std::int64_t p = exponent - n_kept_;
  if (m > kLargestExactInteger || p < -22 || p > 22) return false;
  const double mantissa = static_cast<double>(m);
  magnitude = p >= 0 ? mantissa * kPowersOfTen[p] : mantissa / kPowersOfTen[-p];
  return true;
}

// 0.<digits>[1]e<exponent>, converted by the C library (correctly rounded);
// the 1 stands for the nonzero digits beyond the kept ones.
double NumberScanner::library_double(std::int64_t exponent) const {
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

bool NumberScanner::finish_double(double& value) {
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

NumberScanner::Result NumberScanner::finish(float& value) {
  double converted = 0.0;
  if (!finish_double(converted)) return Result::not_a_number;
  if (std::fabs(converted) > static_cast<double>(FLT_MAX)) return Result::out_of_range;
  value = static_cast<float>(converted);
  return Result::number;
}

NumberScanner::Result scan_number(std::string_view text, float& value) {
  NumberScanner scanner;
  for (const char c : text) scanner.feed(c);
  return scanner.finish(value);
}
