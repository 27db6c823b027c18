#include "textio/list_input.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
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

// Reads the next line whole.  When it is too long, for the LineReader or
// for the held line, none of it is held, so that its failure is the first
// thing met.
void ListReader::hold_line() {
  held_length_ = held_next_ = 0;
  int c = lines_.get();
  for (; c != LineReader::LINE_END && c != LineReader::FILE_END; c = lines_.get()) {
    if (held_length_ < HELD_LINE_LIMIT) {
      held_[held_length_++] = static_cast<char>(c);
    } else {
      held_overlong_ = true;
    }
  }
  if (held_overlong_ ||
      (c == LineReader::FILE_END && lines_.status() == LineReader::Status::line_too_long)) {
    held_length_ = 0;
    c = LineReader::FILE_END;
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
  if (held_overlong_) {
    fail(r, ErrorKind::data_format, error_code::console_line_too_long);
    return true;
  }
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
      scanner.reset();  // the value after the count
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
  // As NumberScanner::finish, keeping the value before its rounding to single.
  double exact_value = 0.0;
  if (!scanner.finish_double(exact_value) || std::fabs(exact_value) > double{FLT_MAX}) {
    return fail(r, ErrorKind::data_format, error_code::not_a_number);
  }
  const float value = static_cast<float>(exact_value);
  for (int i = 0; i < count; ++i, ++next) {
    *items[next] = value;
    if (exact != nullptr && exact[next] != nullptr) *exact[next] = exact_value;
  }
  return true;
}

// The common value, a short number and a separator after it in the buffer
// of the reader, read at once with the blanks before it.  false, having
// passed over at most those blanks, when what follows needs read_token.
bool ListReader::short_value(double& value) {
  const std::string_view ahead = lines_.buffered();
  std::size_t i = 0;
  while (i < ahead.size() && (ahead[i] == ' ' || ahead[i] == '\t')) ++i;
  const std::size_t end =
      i + static_cast<std::size_t>(scan_short_number({ahead.data() + i, ahead.size() - i}, value));
  if (end > i && end < ahead.size()) {
    const char c = ahead[end];
    if (c == ' ' || c == '\t' || c == ',' || c == '/' || c == '\n' ||
        (c == '\r' && end + 1 < ahead.size() && ahead[end + 1] == '\n')) {
      lines_.consume(static_cast<long>(end));
      return true;
    }
  }
  lines_.consume(static_cast<long>(i));
  return false;
}

ListReadResult ListReader::read(float* const* items, int n) { return read(items, n, nullptr); }

ListReadResult ListReader::read(float* const* items, int n, double* const* exact) {
  ListReadResult r;
  int next = 0;
  bool after_value = false;  // a comma now is the separator of the value before
  while (next < n) {
    double value = 0.0;
    if (!whole_lines_ && short_value(value)) {
      *items[next] = static_cast<float>(value);
      if (exact != nullptr && exact[next] != nullptr) *exact[next] = value;
      ++next;
      after_value = true;
      continue;
    }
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
