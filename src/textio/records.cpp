#include "textio/records.h"

#include <cstring>

#include "textio/number_text.h"
#include "textio/run_end.h"
#include "textio/units.h"

namespace {

// ---- Output ----------------------------------------------------------------

// Hands one finished record to its unit.  On a device the first character is
// carriage control: the record starts on a new line and is shown without it.
void emit_record(TextUnit* unit, const char* record, int length) {
  const UnitKind kind = unit == nullptr ? UnitKind::console : unit->kind;
  const std::string_view shown(record + 1, static_cast<std::size_t>(length - 1));
  switch (kind) {
    case UnitKind::console:
    case UnitKind::printer: {
      Console& con = console();
      if (con.line_open) console_write("\n");
      console_write(shown);
      con.line_open = true;
      return;
    }
    case UnitKind::error_output: {
      bool& open = error_output_line_open();
      // Failures on the error output are not the run's results: not reported.
      if (open) error_output().write("\n", 1);
      error_output().write(shown.data(), static_cast<long>(shown.size()));
      open = true;
      return;
    }
    case UnitKind::disk: {
      char line[RECORD_WIDTH + 2];
      std::memcpy(line, record, static_cast<std::size_t>(length));
      line[length] = '\r';
      line[length + 1] = '\n';
      if (!unit->file.write(line, length + 2)) {
        report_io_error(ErrorKind::device_full, error_code::device_full, unit->unit_name());
      }
      return;
    }
  }
}

// A list-directed record under construction, ended at 80 columns.
class RecordBuilder {
 public:
  explicit RecordBuilder(TextUnit* unit) : unit_(unit) {}
  void text(std::string_view t) {
    while (length_ + static_cast<int>(t.size()) > RECORD_WIDTH) {
      const std::size_t fits = static_cast<std::size_t>(RECORD_WIDTH - length_);
      append(t.substr(0, fits));
      t.remove_prefix(fits);
      next_record();
    }
    append(t);
  }
  // A numeric item, its separating blank included, never split.
  void field(const char* f, int len) {
    if (length_ + 1 + len > RECORD_WIDTH) next_record();
    append(" ");
    append(std::string_view(f, static_cast<std::size_t>(len)));
  }
  void finish() { emit_record(unit_, record_, length_); }

 private:
  void append(std::string_view t) {
    std::memcpy(record_ + length_, t.data(), t.size());
    length_ += static_cast<int>(t.size());
  }
  void next_record() {
    emit_record(unit_, record_, length_);
    length_ = 1;
  }
  TextUnit* unit_;
  char record_[RECORD_WIDTH] = {' '};
  int length_ = 1;
};

// ---- Input -----------------------------------------------------------------

// The characters of a unit being read, with the console's rules: its output
// goes out before it reads, and every line read closes the open line.
class Source {
 public:
  explicit Source(int unit) {
    TextUnit* u = unit == CONSOLE_UNIT ? nullptr : find_unit(unit);
    if (u == nullptr || u->kind == UnitKind::console) {
      reader_ = &console().reader;
      console_ = true;
      console_flush();
    } else if (u->kind == UnitKind::disk) {
      reader_ = &u->reader;
    }  // other devices have nothing to read
    name_ = u == nullptr ? std::string_view("USER") : u->unit_name();
  }
  int get() {
    if (reader_ == nullptr) return LineReader::FILE_END;
    const int c = reader_->get();
    after_get(c);
    return c;
  }
  int peek() { return reader_ == nullptr ? LineReader::FILE_END : reader_->peek(); }
  void skip_line() {
    for (int c = get(); c != LineReader::LINE_END && c != LineReader::FILE_END; c = get()) {
    }
  }
  std::string_view name() const { return name_; }
  [[noreturn]] void fail(ErrorKind kind, int code) const { report_io_error(kind, code, name_); }

 private:
  void after_get(int c) {
    if (c == LineReader::LINE_END && console_) console().line_open = false;
    if (c == LineReader::FILE_END) {
      if (reader_->status() == LineReader::Status::line_too_long) {
        fail(ErrorKind::data_format, error_code::console_line_too_long);
      }
      if (reader_->status() == LineReader::Status::failed) {
        fail(ErrorKind::file_system, error_code::other_system_failure);
      }
    }
  }
  LineReader* reader_ = nullptr;
  bool console_ = false;
  std::string_view name_;
};

bool ends_value(int c) {
  return c == ' ' || c == '\t' || c == ',' || c == '/' || c == LineReader::LINE_END ||
         c == LineReader::FILE_END;
}

constexpr std::int64_t kRepeatCeiling = 1 << 30;

// One value token starting with c: a number, r*v (r copies of v) or r*
// (r nulls).  Stores into items[next..] and advances next.
void read_token(Source& src, int c, float* const* items, int n, int& next) {
  NumberScanner scanner;
  std::int64_t repeat = 0;
  bool digits_only = true;
  bool repeat_form = false;
  bool value_started = false;
  for (;;) {
    if (c == '*') {
      if (repeat_form || !digits_only || repeat == 0) {
        src.fail(ErrorKind::list_directed, error_code::bad_repeat_count);
      }
      repeat_form = true;
      scanner = NumberScanner{};  // the value after the count
      value_started = false;
    } else {
      if (!value_started && c == '\'') src.fail(ErrorKind::list_directed, error_code::quoted_text);
      value_started = true;
      if (!repeat_form) {
        if (c >= '0' && c <= '9') {
          repeat = std::min(repeat * 10 + (c - '0'), kRepeatCeiling);
        } else {
          digits_only = false;
        }
      }
      scanner.feed(static_cast<char>(c));
    }
    if (ends_value(src.peek())) break;
    c = src.get();
  }
  const std::int64_t copies = repeat_form ? repeat : 1;
  const int count = static_cast<int>(std::min<std::int64_t>(copies, n - next));
  if (repeat_form && !value_started) {  // r*: r nulls
    next += count;
    return;
  }
  float value = 0.0f;
  if (scanner.finish(value) != NumberScanner::Result::number) {
    src.fail(ErrorKind::data_format, error_code::not_a_number);
  }
  for (int i = 0; i < count; ++i) *items[next++] = value;
}

}  // namespace

void list_write(int unit, std::initializer_list<Item> items) {
  TextUnit* u = unit == CONSOLE_UNIT ? nullptr : find_unit(unit);
  RecordBuilder record(u);
  for (const Item& item : items) {
    char f[24];
    switch (item.kind) {
      case Item::Kind::text:
        record.text(item.text);
        break;
      case Item::Kind::integer:
        record.field(f, format_integer(item.integer, f));
        break;
      case Item::Kind::real:
        record.field(f, format_real(item.real, f));
        break;
    }
  }
  record.finish();
}

bool list_read(int unit, std::initializer_list<float*> items, bool at_end_exit) {
  Source src(unit);
  float* const* item = items.begin();
  const int n = static_cast<int>(items.size());
  int next = 0;
  bool after_value = false;  // a comma now is the separator of the value before
  while (next < n) {
    const int c = src.get();
    if (c == ' ' || c == '\t' || c == LineReader::LINE_END) continue;
    if (c == LineReader::FILE_END) {
      if (at_end_exit) return false;
      src.fail(ErrorKind::operation, error_code::end_of_file);
    }
    if (c == ',') {
      if (!after_value) ++next;  // a null value
      after_value = false;
      continue;
    }
    if (c == '/') break;  // the items not given keep their values
    read_token(src, c, item, n, next);
    after_value = true;
  }
  src.skip_line();
  return true;
}

void write_prompt(std::string_view text) {
  Console& con = console();
  if (con.line_open) console_write("\n");
  console_write(text);
  con.line_open = true;
}

bool read_console_line(char* text, int cap, int& length) {
  Source src(CONSOLE_UNIT);
  length = 0;
  for (int c = src.get();; c = src.get()) {
    if (c == LineReader::FILE_END) return false;
    if (c == LineReader::LINE_END) return true;
    if (length < cap) text[length++] = static_cast<char>(c);
  }
}

void read_text(char* text, int size) {
  int length = 0;
  if (!read_console_line(text, size, length)) {
    report_io_error(ErrorKind::operation, error_code::end_of_file, "USER");
  }
  std::memset(text + length, ' ', static_cast<std::size_t>(size - length));
}
