// Fuzz target: the list-directed reader and the number texts.
//
// Every input is used four ways:
//   1. as a disk file, read two reals at a time with an end-of-file exit
//      until its end, as the sample loader reads the input data file;
//   2. as the keyboard, read one real at a time without an end-of-file exit,
//      as the memory parameter is read, until the read fails;
//   3. as the keyboard, read as text answers of 64 characters, line by line,
//      compared with the lines of the input;
//   4. as one number text, scanned and compared with the C library's
//      conversion; and its first four bytes as a float, written and scanned
//      back.
// Invariants: no crash or sanitizer report; every read terminates, consuming
// input; every value read is finite; every failure is one well-formed error
// report with a code the situation can give; the disk file is unchanged.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "textio/memory_stream.h"
#include "textio/number_text.h"
#include "textio/records.h"
#include "textio/units.h"

namespace {

using fuzz::require;
using fuzz::RunEnded;

struct Console {
  MemoryStream keyboard;
  MemoryStream screen;
  explicit Console(std::string_view typed) : keyboard(typed) {
    reset_units();
    use_console_streams(&keyboard, &screen);
    fuzz::install_throwing_end();
  }
  std::string shown() {
    console_flush();
    return screen.written();
  }
};

void read_as_data_file(std::string_view bytes) {
  const std::string path = fuzz::temp_dir() + "/data.txt";
  fuzz::write_file(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  Console con("");
  float t = 0.0f, y = 0.0f;
  std::size_t reads = 0;
  try {
    open_unit(4, fuzz::program_name(path), OpenStatus::old_file);
    while (list_read(4, {&t, &y}, true)) {
      ++reads;
      require(reads <= bytes.size(), "a successful read consumed nothing");
      require(std::isfinite(t) && std::isfinite(y), "a value read is not finite");
    }
    close_unit(4);
    require(con.shown().empty(), "reading to the end showed something");
  } catch (const RunEnded& e) {
    require(e.status == 1, "the run ended with status 0 while reading");
    fuzz::check_error_report(con.shown(), {1236, 1281, 1282});
  }
  require(fuzz::read_file(path) == bytes, "the data file was changed by reading it");
}

void read_as_memory_parameter(std::string_view bytes) {
  Console con(bytes);
  float k = 0.0f;
  std::size_t reads = 0;
  try {
    for (;;) {
      list_read(CONSOLE_UNIT, {&k}, false);
      ++reads;
      require(reads <= bytes.size(), "a successful read consumed nothing");
      require(std::isfinite(k), "a value read is not finite");
    }
  } catch (const RunEnded& e) {
    require(e.status == 1, "the run ended with status 0 while reading");
    fuzz::check_error_report(con.shown(), {1236, 1273, 1281, 1282, 1298});
  }
}

// The keyboard lines: a line feed ends a line, a carriage return just before
// it belongs to the line end, a last line without a line end is a line.
std::vector<std::string> console_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\n' || (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) {
      if (c == '\r') ++i;
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void read_as_text_answers(std::string_view bytes) {
  const std::vector<std::string> lines = console_lines(bytes);
  std::size_t expected_code = 1298;
  std::size_t readable = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() > CONSOLE_LINE_LIMIT) {
      readable = i;
      expected_code = 1273;
      break;
    }
  }
  Console con(bytes);
  std::size_t got = 0;
  try {
    for (;; ++got) {
      char text[64];
      read_text(text, 64);
      require(got < readable, "more answers than lines");
      std::string expected = lines[got].substr(0, 64);
      expected.resize(64, ' ');
      require(std::string(text, 64) == expected, "an answer is not its line", expected);
    }
  } catch (const RunEnded& e) {
    require(e.status == 1, "the run ended with status 0 while reading");
    require(got == readable, "the answers ended early");
    const int code = fuzz::check_error_report(con.shown(), {1273, 1298});
    require(static_cast<std::size_t>(code) == expected_code, "the wrong code at the end");
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number syntax, checked independently, and the C library's conversion
// through double to float.
NumberScanner::Result reference_scan(std::string_view s, float& value) {
  std::size_t i = 0;
  std::string text;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) text += s[i++];
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) text += s[i++], ++digits;
  if (i < s.size() && s[i] == '.') {
    text += s[i++];
    while (i < s.size() && is_digit(s[i])) text += s[i++], ++digits;
  }
  if (digits == 0) return NumberScanner::Result::not_a_number;
  if (i < s.size()) {
    const char c = s[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      text += 'e';
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) text += s[i++];
    } else if (c == '-') {
      text += "e-";
      ++i;
    } else {
      return NumberScanner::Result::not_a_number;
    }
    std::size_t exponent_digits = 0;
    while (i < s.size() && is_digit(s[i])) text += s[i++], ++exponent_digits;
    if (exponent_digits == 0) return NumberScanner::Result::not_a_number;
  }
  if (i != s.size()) return NumberScanner::Result::not_a_number;
  const double d = std::strtod(text.c_str(), nullptr);
  if (std::fabs(d) > static_cast<double>(FLT_MAX)) return NumberScanner::Result::out_of_range;
  value = static_cast<float>(d);
  return NumberScanner::Result::number;
}

void scan_as_number(std::string_view bytes) {
  float got = 0.0f, expected = 0.0f;
  const NumberScanner::Result r = scan_number(bytes, got);
  const NumberScanner::Result e = reference_scan(bytes, expected);
  require(r == e, "the scanner and the reference disagree on the syntax or range", bytes);
  if (r == NumberScanner::Result::number) {
    require(std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(expected),
            "the scanner and the reference give different values", bytes);
  }
}

// The unit of the seventh significant digit of a nonzero magnitude.
long double seventh_digit_unit(long double magnitude) {
  return std::pow(10.0L, std::floor(std::log10(magnitude)) - 6);
}

void format_and_scan_back(float x) {
  if (!std::isfinite(x)) return;
  char field[32] = {};
  const int width = format_real(x, field);
  const std::string_view f(field, static_cast<std::size_t>(width));
  require(width == FIXED_FIELD_WIDTH || width == EXPONENT_FIELD_WIDTH, "a field of odd width", f);
  const std::size_t first = f.find_first_not_of(' ');
  require(first != std::string_view::npos, "an empty field", f);
  const std::string text(f.substr(first));
  const bool exponent_form = text.find('E') != std::string::npos;
  require(exponent_form == (width == EXPONENT_FIELD_WIDTH), "form and width disagree", f);
  require((text[0] == '-') == (x < 0.0f), "the sign is wrong", f);

  // The field's decimal value D: within half a unit of the seventh digit of x.
  const long double d = std::strtold(text.c_str(), nullptr);
  const bool fixed_range = d == 0.0L || (std::fabs(d) >= 1.0L && std::fabs(d) < 1e8L);
  require(exponent_form != fixed_range, "fixed form outside 1 <= |value| < 1e8, or not in it", f);
  if (x == 0.0f) {
    require(text == ".0000000", "zero is not .0000000", f);
  } else {
    const long double ax = std::fabs(static_cast<long double>(x));
    const long double unit =
        std::max(seventh_digit_unit(ax), d == 0.0L ? 0.0L : seventh_digit_unit(std::fabs(d)));
    require(std::fabs(d - static_cast<long double>(x)) <= 0.5L * unit * (1.0L + 1e-12L),
            "the field is not x to seven digits", f);
  }

  // Read back, the field gives the float nearest to its decimal value.
  float back = 0.0f, reference = 0.0f;
  require(scan_number(text, back) == NumberScanner::Result::number, "a field does not scan", f);
  require(reference_scan(text, reference) == NumberScanner::Result::number, "reference", f);
  require(std::bit_cast<std::uint32_t>(back) == std::bit_cast<std::uint32_t>(reference),
          "a field scans to the wrong float", f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_as_data_file(bytes);
  read_as_memory_parameter(bytes);
  read_as_text_answers(bytes);
  scan_as_number(bytes);
  if (size >= 4) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, data, 4);
    format_and_scan_back(std::bit_cast<float>(bits));
  }
  return 0;
}
