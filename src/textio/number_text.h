// The text of numbers: the list-directed fields of integers and reals, and
// the scanner of the number syntax of list-directed input.
#pragma once

#include <cstdint>
#include <string_view>

// Field widths, the separating blank not included.
inline constexpr int INTEGER_FIELD_WIDTH = 12;
inline constexpr int FIXED_FIELD_WIDTH = 17;
inline constexpr int EXPONENT_FIELD_WIDTH = 14;

// Writes the integer right-justified in 12 columns; returns 12.
int format_integer(std::int32_t value, char* out);

// Writes the real rounded half up to 7 significant digits of its exact
// decimal expansion, in fixed form (17 columns) when it is zero or
// 1 <= |value| < 1e8 after rounding, else in exponent form (14 columns).
// Returns the number of characters written.
int format_real(float value, char* out);

// Scans one list-directed value, fed one character at a time, and converts
// it through double precision to single precision.
//
// Syntax: optional sign, digits with an optional decimal point (at least one
// digit), optional exponent: E, e, D or d and an optionally signed integer,
// or a minus sign directly after the digits (1.5-3 is 1.5E-3).
class NumberScanner {
 public:
  enum class Result { number, not_a_number, out_of_range };

  // Starts a new value.
  void reset() {
    state_ = State::start;
    negative_ = any_digit_ = exponent_negative_ = sticky_ = false;
    n_kept_ = 0;
    point_ = exponent_ = 0;
  }
  void feed(char c);
  // true once the text fed can no longer be the start of a number.
  bool refused() const { return state_ == State::bad; }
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
  char digits_[kKeptDigits];   // the first n_kept_ are set

  void mantissa_digit(char c, bool in_fraction);
  bool exact_double(std::int64_t exponent, double& magnitude) const;
  double library_double(std::int64_t exponent) const;
};

// The short numbers that most data files hold, converted without the
// scanner: scans the longest number at the start of text and returns its
// length, with its value in double precision in value; 0 when text does not
// start with a number of at most 19 significant digits whose digits, as an
// integer, are at most 2^53 and whose power of ten is within 22 (so that one
// exact multiplication or division converts it).  Whatever it takes, it gives
// the value the scanner gives for the same characters, which is always within
// the single-precision range.
int scan_short_number(std::string_view text, double& value);

// Scans a whole text as one value (for tests and callers with a token at hand).
NumberScanner::Result scan_number(std::string_view text, float& value);
