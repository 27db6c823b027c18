// The list-directed read of a disk file one character at a time, with the
// scanner the program first had: the reference that the reader's faster path
// is proven against (tests) and measured against (bench).  Not to be changed.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "reference_number_text.h"
#include "textio/list_input.h"
#include "textio/streams.h"

namespace reference {

// The LineReader is borrowed and must outlive this object. Use one object for successive reads of
// a file, since line_ runs on from read to read and gives the line in error reports.
class ListReader {
 public:
  explicit ListReader(LineReader& lines) : lines_(lines) {}

  // Null items keep what they held: in "12.5,," the first comma only closes 12.5, the second
  // passes over item 1 and so completes two items. A slash leaves the remaining items alone. Items
  // set before a failure or the file's end stay set.
  ListReadResult read(float* const* items, int n) {
    ListReadResult r;
    int next = 0;
    bool after_value = false;
    while (next < n) {
      const int c = get();
      if (c == ' ' || c == '\t' || c == LineReader::LINE_END) continue;
      if (c == LineReader::FILE_END) {
        if (!stream_failed(r)) r.end = ListReadResult::End::end_of_file;
        return r;
      }
      if (c == ',') {
        if (!after_value) ++next;
        after_value = false;
        continue;
      }
      if (c == '/') break;
      if (!read_token(c, items, n, next, r)) return r;
      after_value = true;
    }
    // Dropping the rest of the line makes the next read start on a new one. A file that ends here
    // still gives a complete read, unless the stream failed.
    for (;;) {
      const int c = get();
      if (c == LineReader::LINE_END) break;
      if (c == LineReader::FILE_END) {
        stream_failed(r);
        break;
      }
    }
    return r;
  }

 private:
  int get() {
    const int c = lines_.get();
    if (c == LineReader::LINE_END) ++line_;
    return c;
  }
  static bool ends_value(int c) {
    return c == ' ' || c == '\t' || c == ',' || c == '/' || c == LineReader::LINE_END ||
           c == LineReader::FILE_END;
  }
  bool fail(ListReadResult& r, ErrorKind kind, int code) const {
    r.end = ListReadResult::End::failed;
    r.kind = kind;
    r.code = code;
    r.line = line_;
    return false;
  }
  // FILE_END stands for a failed stream as well as a true end, so the status decides. fail returns
  // false, hence the negation.
  bool stream_failed(ListReadResult& r) const {
    if (lines_.status() == LineReader::Status::ok) return false;
    if (lines_.status() == LineReader::Status::line_too_long) {
      return !fail(r, ErrorKind::data_format, error_code::console_line_too_long);
    }
    return !fail(r, ErrorKind::file_system, error_code::other_system_failure);
  }
  bool read_token(int c, float* const* items, int n, int& next, ListReadResult& r) {
    constexpr std::int64_t kLargestRepeat = INT32_MAX;
    NumberScanner scanner;
    std::int64_t repeat = 0;
    bool digits_only = true;
    bool repeat_form = false;
    bool value_started = false;
    for (;;) {
      if (c == '*') {
        if (repeat_form || !digits_only || repeat == 0 || repeat > kLargestRepeat) {
          return fail(r, ErrorKind::list_directed, error_code::bad_repeat_count);
        }
        repeat_form = true;
        // The digits before the star were also fed as a possible value; the real value starts
        // afresh.
        scanner = NumberScanner{};
        value_started = false;
      } else {
        if (!value_started && c == '\'') {
          return fail(r, ErrorKind::list_directed, error_code::quoted_text);
        }
        value_started = true;
        if (!repeat_form) {
          if (c >= '0' && c <= '9') {
            // Saturates one above the limit, so a long run of digits cannot overflow and is still
            // refused at a star.
            repeat = std::min(repeat * 10 + (c - '0'), kLargestRepeat + 1);
          } else {
            digits_only = false;
          }
        }
        scanner.feed(static_cast<char>(c));
        if (scanner.refused()) return fail(r, ErrorKind::data_format, error_code::not_a_number);
      }
      // Only peeks, so that read gets the separator itself: a comma must still clear after_value,
      // and a line end must not be counted before an error in this value is reported.
      if (ends_value(lines_.peek())) break;
      c = get();
    }
    const std::int64_t copies = repeat_form ? repeat : 1;
    const int count = static_cast<int>(std::min<std::int64_t>(copies, n - next));
    if (repeat_form && !value_started) {
      next += count;
      return true;
    }
    float value = 0.0f;
    if (scanner.finish(value) != NumberScanner::Result::number) {
      return fail(r, ErrorKind::data_format, error_code::not_a_number);
    }
    for (int i = 0; i < count; ++i) *items[next++] = value;
    return true;
  }

  LineReader& lines_;
  long line_ = 1;
};

}  // namespace reference
