// Which reading a file gets: quer4's own where quer4 reads the file, else the
// table's; and the reading of files through a FileSource.
#include "datafile/data_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "datafile/readers.h"

namespace datafile {

namespace {

// Turns a file's bytes into samples by trying up to two readings in order, and parses the texts
// that choose columns and delimiter. Reader fetches the bytes into its buffer and hands them to
// detail::parse_samples, which tries quer4's rules first, if the options allow, and then the
// table's. When both refuse, the two errors are merged into one report. A file that starts with
// this mark goes to the table reading alone.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

}  // namespace

std::string detail::printable(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string p;
  for (const char c : s) {
    // Unsigned, so that bytes from 0x80 up, such as those of UTF-8 letters, are not taken for
    // negative values below 0x20; a tab becomes \x09.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      p += "\\x";
      p += hex[u >> 4];
      p += hex[u & 15];
    } else {
      p += c;
    }
  }
  return p;
}

std::string status_name(ErrorKind kind) {
  std::string s(error_words(kind));
  for (char& c : s) c = c == ' ' ? '_' : static_cast<char>(std::tolower(c));
  return s;
}

bool parse_samples(std::string_view bytes, const ReadOptions& options, Samples& samples,
                   ReadError& error) {
  // Lives for this call only; Reader passes its own, to reuse the storage from file to file.
  std::vector<float> scratch;
  return detail::parse_samples(bytes, options, samples, scratch, error);
}

bool detail::parse_samples(std::string_view bytes, const ReadOptions& options, Samples& samples,
                           std::vector<float>& scratch, ReadError& error) {
  const bool marked = bytes.starts_with(byte_order_mark);
  // The table's forms are the reader's own; quer4's reading is only for
  // files that might be quer4's.
  const bool quer4_may_read =
      !marked && !options.columns && options.delimiter == Delimiter::automatic;
  // Kept apart from error, which the table reading fills, so that both refusals can be compared
  // below.
  ReadError quer4_error;
  if (quer4_may_read) {
    if (detail::read_as_quer4(bytes, options.max_samples, samples, scratch, quer4_error)) {
      long line = 0;
      // The check runs only after quer4's reading has succeeded, since that reading would take
      // "3,5 4,2" for four numbers.
      if (!detail::written_with_decimal_commas(bytes, line)) return true;
      error = {ErrorKind::data_format, error_code::not_a_number, line, 1,
               "Data format error in line " + std::to_string(line) + ", field 1: \"" +
                   detail::first_field(bytes, line) +
                   "\" has a decimal comma, as every line has; write decimal points (3.5, not "
                   "3,5)"};
      return false;
    }
  }
  if (marked) bytes.remove_prefix(byte_order_mark.size());
  bool own_forms = false;
  if (detail::read_table(bytes, options, samples, error, own_forms)) return true;
  // A file in none of the table's own forms that quer4 refuses too fails as
  // quer4 reports it, with the field named where both name the same line.
  if (quer4_may_read && !own_forms) {
    constexpr std::string_view table_words = "Data format";
    // The table's field is taken over only for the same line; otherwise quer4's error stands as it
    // is.
    if (error.line == quer4_error.line && error.message.starts_with(table_words)) {
      quer4_error.field = error.field;
      quer4_error.message =
          std::string(error_words(quer4_error.kind)) + error.message.substr(table_words.size());
    }
    error = quer4_error;
  }
  return false;
}

bool Reader::read(const std::string& path, const ReadOptions& options, Samples& samples,
                  ReadError& error) {
  FileFailure failure;
  bool ok = files_.read_file(path, buffer_, failure);
  if (ok) {
    ok = detail::parse_samples(buffer_, options, samples, scratch_, error);
  } else {
    // Line and field are 0, as no text was parsed.
    error = {failure.kind, failure.code, 0, 0,
             std::string(error_words(failure.kind)) + " error " + failure.what};
  }
  // The next file reuses the buffer, unless it was very large.
  if (buffer_.capacity() > keep_bytes) {
    // Swapping with an empty string gives the memory back, which clear() need not do. It has to
    // wait until parsing is over, because the parser works on a view of this buffer.
    std::string().swap(buffer_);
    std::vector<float>().swap(scratch_);
  }
  return ok;
}

bool parse_delimiter(std::string_view text, Delimiter& delimiter) {
  if (text == "auto") {
    delimiter = Delimiter::automatic;
  } else if (text == "blank" || text == "blanks" || text == " " || text == "tab" || text == "\t" ||
             text == "whitespace") {
    delimiter = Delimiter::blanks;
  } else if (text == "comma" || text == ",") {
    delimiter = Delimiter::comma;
  } else if (text == "semicolon" || text == ";") {
    delimiter = Delimiter::semicolon;
  } else {
    return false;
  }
  return true;
}

bool parse_columns(std::string_view text, Columns& columns, std::string& error) {
  std::vector<Column> list;
  std::size_t i = 0;
  for (;;) {
    // The last item has no comma after it, and min turns npos into the text's end. After a
    // trailing comma, as in "1,2,", i equals the size, so the item is empty and is refused.
    const std::size_t end = std::min(text.find(',', i), text.size());
    std::string_view item = text.substr(i, end - i);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.empty()) {
      error = "an empty column in \"" + detail::printable(text) + "\"";
      return false;
    }
    Column c;
    // Only an item made wholly of digits is a number; "2nd" and "-1" are taken as header names.
    const bool digits =
        std::all_of(item.begin(), item.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (digits) {
      const auto r = std::from_chars(item.data(), item.data() + item.size(), c.number);
      // A number too large for int fails here with the same message as 0.
      if (r.ec != std::errc() || c.number < 1) {
        error = "columns are numbered from 1: \"" + detail::printable(item) + "\"";
        return false;
      }
    } else {
      c.name = item;
    }
    list.push_back(c);
    if (end == text.size()) break;
    i = end + 1;
  }
  if (list.size() < 2 || list.size() > 3) {
    error = "give two or three columns, time,value[,error]: \"" + detail::printable(text) + "\"";
    return false;
  }
  // Written only once the whole list has passed, so a refused text leaves columns as they were.
  columns.time = list[0];
  columns.value = list[1];
  // Drops an error column left from an earlier parse into the same object.
  columns.error.reset();
  if (list.size() == 3) columns.error = list[2];
  return true;
}

}  // namespace datafile
