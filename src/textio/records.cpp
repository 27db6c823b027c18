#include "textio/records.h"

#include <cstring>

#include "textio/list_input.h"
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
      write_kept_records();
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
      write_disk_record(*unit, line, length + 2);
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
  LineReader* reader() const { return reader_; }
  bool is_console() const { return console_; }
  // After lines were read: the console's cursor is at the start of a line.
  void lines_read() const {
    if (console_) console().line_open = false;
  }
  [[noreturn]] void fail(ErrorKind kind, int code) const { report_io_error(kind, code, name_); }

 private:
  LineReader* reader_ = nullptr;
  bool console_ = false;
  std::string_view name_;
};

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
  ListReadResult r;
  if (src.reader() == nullptr) {
    r.end = ListReadResult::End::end_of_file;
  } else {
    // The console's lines are judged whole: one too long fails as such.
    ListReader reader(*src.reader(), src.is_console());
    r = reader.read(items.begin(), static_cast<int>(items.size()));
    if (reader.line() > 1) src.lines_read();
  }
  switch (r.end) {
    case ListReadResult::End::complete:
      return true;
    case ListReadResult::End::end_of_file:
      if (at_end_exit) return false;
      src.fail(ErrorKind::operation, error_code::end_of_file);
    case ListReadResult::End::failed:
      break;
  }
  src.fail(r.kind, r.code);
}

void write_prompt(std::string_view text) {
  Console& con = console();
  if (con.line_open) console_write("\n");
  console_write(text);
  con.line_open = true;
}

bool read_console_line(char* text, int cap, int& length) {
  Source src(CONSOLE_UNIT);
  LineReader& reader = *src.reader();
  length = 0;
  for (int c = reader.get();; c = reader.get()) {
    if (c == LineReader::LINE_END) {
      src.lines_read();
      return true;
    }
    if (c == LineReader::FILE_END) {
      if (reader.status() == LineReader::Status::line_too_long) {
        src.fail(ErrorKind::data_format, error_code::console_line_too_long);
      }
      if (reader.status() == LineReader::Status::failed) {
        src.fail(ErrorKind::file_system, error_code::other_system_failure);
      }
      return false;
    }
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
