#include "textio/list_input.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "textio/number_text.h"

namespace {

bool ends_value(int c) {
  return c == ' ' || c == '\t' || c == ',' || c == '/' || c == LineReader::LINE_END ||
         c == LineReader::FILE_END;
}

// Repeat counts are 32-bit signed integers; a larger one is refused.
constexpr std::int64_t kLargestRepeat = INT32_MAX;

}  // namespace

// Reads the next line whole.  When it is too long, none of it is held, so
// that the reader's failure is the first thing met.
void ListReader::hold_line() {
  held_length_ = held_next_ = 0;
  int c = lines_.get();
  for (; c != LineReader::LINE_END && c != LineReader::FILE_END; c = lines_.get()) {
    assert(held_length_ < HELD_LINE_LIMIT);
    held_[held_length_++] = static_cast<char>(c);
  }
  if (c == LineReader::FILE_END && lines_.status() == LineReader::Status::line_too_long) {
    held_length_ = 0;
  }
  held_end_ = c;
  holding_ = true;
}

int ListReader::peek() {
  if (!whole_lines_) return lines_.peek();
  if (!holding_) hold_line();
  return held_next_ < held_length_ ? static_cast<unsigned char>(held_[held_next_]) : held_end_;
}

int ListReader::get() {
  int c;
  if (whole_lines_) {
    c = peek();
    if (held_next_ < held_length_) {
      ++held_next_;
    } else if (c == LineReader::LINE_END) {
      holding_ = false;
    }
  } else {
    c = lines_.get();
  }
  if (c == LineReader::LINE_END) ++line_;
  return c;
}

bool ListReader::fail(ListReadResult& r, ErrorKind kind, int code) const {
  r.end = ListReadResult::End::failed;
  r.kind = kind;
  r.code = code;
  r.line = line_;
  return false;
}

// After a FILE_END: true, with the failure in r, when the stream failed
// rather than ended.
bool ListReader::stream_failed(ListReadResult& r) const {
  switch (lines_.status()) {
    case LineReader::Status::ok:
      return false;
    case LineReader::Status::line_too_long:
      fail(r, ErrorKind::data_format, error_code::console_line_too_long);
      return true;
    case LineReader::Status::failed:
      break;
  }
  fail(r, ErrorKind::file_system, error_code::other_system_failure);
  return true;
}

// One value token starting with c: a number, r*v (r copies of v) or r*
// (r nulls).  Stores into items[next..] and advances next; false, with the
// failure in r, when the token is refused.  A value is refused at the
// character after which it can no longer be a number, and nothing after that
// character is read.
bool ListReader::read_token(int c, float* const* items, double* const* exact, int n, int& next,
                            ListReadResult& r) {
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
      scanner = NumberScanner{};  // the value after the count
      value_started = false;
    } else {
      if (!value_started && c == '\'') {
        return fail(r, ErrorKind::list_directed, error_code::quoted_text);
      }
      value_started = true;
      if (!repeat_form) {
        if (c >= '0' && c <= '9') {
          repeat = std::min(repeat * 10 + (c - '0'), kLargestRepeat + 1);
        } else {
          digits_only = false;
        }
      }
      scanner.feed(static_cast<char>(c));
      if (scanner.refused()) return fail(r, ErrorKind::data_format, error_code::not_a_number);
    }
    if (ends_value(peek())) break;
    c = get();
  }
  const std::int64_t copies = repeat_form ? repeat : 1;
  const int count = static_cast<int>(std::min<std::int64_t>(copies, n - next));
  if (repeat_form && !value_started) {  // r*: r nulls
    next += count;
    return true;
  }
  float value = 0.0f;
  if (scanner.finish(value) != NumberScanner::Result::number) {
    return fail(r, ErrorKind::data_format, error_code::not_a_number);
  }
  double exact_value = 0.0;
  scanner.finish_double(exact_value);
  for (int i = 0; i < count; ++i, ++next) {
    *items[next] = value;
    if (exact != nullptr && exact[next] != nullptr) *exact[next] = exact_value;
  }
  return true;
}

ListReadResult ListReader::read(float* const* items, int n) { return read(items, n, nullptr); }

ListReadResult ListReader::read(float* const* items, int n, double* const* exact) {
  ListReadResult r;
  int next = 0;
  bool after_value = false;  // a comma now is the separator of the value before
  while (next < n) {
    const int c = get();
    if (c == ' ' || c == '\t' || c == LineReader::LINE_END) continue;
    if (c == LineReader::FILE_END) {
      if (!stream_failed(r)) r.end = ListReadResult::End::end_of_file;
      return r;
    }
    if (c == ',') {
      if (!after_value) ++next;  // a null value
      after_value = false;
      continue;
    }
    if (c == '/') break;  // the items not given keep their values
    if (!read_token(c, items, exact, n, next, r)) return r;
    after_value = true;
  }
  for (;;) {  // the rest of the line
    const int c = get();
    if (c == LineReader::LINE_END) break;
    if (c == LineReader::FILE_END) {
      stream_failed(r);
      break;
    }
  }
  return r;
}
