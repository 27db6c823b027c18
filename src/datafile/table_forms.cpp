// A data file read as a table: one sample a line, fields separated by
// blanks, commas or semicolons, comment lines, a header naming the columns.
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "datafile/readers.h"
#include "textio/number_text.h"

namespace datafile::detail {

namespace {

constexpr char end_of_file_mark = 26;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// The most of a field or name that a message shows.
constexpr std::size_t shown_length = 40;

// The first of chars in s from `from` on that lies outside double quotes, or
// npos: CSV writers quote a field that holds the delimiter.  A quote that no
// other closes on the line quotes nothing.
std::size_t find_unquoted(std::string_view s, std::string_view chars, std::size_t from = 0) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (s[i] == '"') {
      if (const std::size_t close = s.find('"', i + 1); close != s.npos) i = close;
    } else if (chars.find(s[i]) != chars.npos) {
      return i;
    }
  }
  return s.npos;
}

// The lines of the text: LF or CR LF ends a line, a byte 26 the file.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const std::size_t end = std::min(text_.find('\n', pos_), text_.size());
    line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    ++number_;
    if (const auto mark = line.find(end_of_file_mark); mark != std::string_view::npos) {
      line = line.substr(0, mark);
      pos_ = text_.size();
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
  }
  long number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  long number_ = 0;
};

bool is_comment(std::string_view line) {
  const auto first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line[first] == '#';
}
bool is_empty(std::string_view line) { return line.find_first_not_of(" \t") == line.npos; }

// What a field holds.
enum class Field { number, empty, not_finite, not_a_number };

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool names_non_finite(std::string_view f) {
  if (!f.empty() && (f[0] == '+' || f[0] == '-')) f.remove_prefix(1);
  return equal_ignoring_case(f, "nan") || equal_ignoring_case(f, "inf") ||
         equal_ignoring_case(f, "infinity");
}

// A field by quer4's number syntax (D exponents and 1.5-3 included), in
// double precision.  A number beyond double precision is a number (its value
// infinite, refused as too large), not a NaN or an infinity to leave out.
Field read_field(std::string_view f, double& value) {
  if (f.empty()) return Field::empty;
  if (static_cast<std::size_t>(scan_short_number(f, value)) == f.size()) return Field::number;
  if (names_non_finite(f)) return Field::not_finite;
  NumberScanner scanner;
  scanner.reset();
  for (const char c : f) {
    scanner.feed(c);
    if (scanner.refused()) return Field::not_a_number;
  }
  if (!scanner.finish_double(value)) return Field::not_a_number;
  return Field::number;
}

// The fields of a line, split by the delimiter (runs of blanks count as one).
// Only the first `keep` fields are kept, so that a line of millions of
// fields takes no memory for them; all are counted.
class FieldSplitter {
 public:
  static constexpr std::size_t all = std::numeric_limits<std::size_t>::max();

  explicit FieldSplitter(Delimiter d) : delimiter_(d) {}
  // The first `keep` fields of the line, trimmed, into fields (reused); the
  // number of fields the line holds.
  std::size_t split(std::string_view line, std::vector<std::string_view>& fields,
                    std::size_t keep = all) const {
    fields.clear();
    // Most lines hold no quote: their delimiters are found without looking.
    const bool quotes = line.find('"') != line.npos;
    if (delimiter_ != Delimiter::blanks) {
      return split_at(line, delimiter_ == Delimiter::comma ? ',' : ';', quotes, fields, keep);
    }
    std::size_t count = 0;
    std::size_t i = 0;
    for (;;) {
      while (i < line.size() && is_blank(line[i])) ++i;
      if (i == line.size()) return count;
      std::size_t end = i;
      if (quotes) {
        end = std::min(find_unquoted(line, " \t", i), line.size());
      } else {
        while (end < line.size() && !is_blank(line[end])) ++end;
      }
      if (count++ < keep) fields.push_back(trim(line.substr(i, end - i)));
      i = end;
    }
  }
  // The same with a field between each two tabs, empty ones too.
  static std::size_t split_at_tabs(std::string_view line, std::vector<std::string_view>& fields,
                                   std::size_t keep) {
    fields.clear();
    return split_at(line, '\t', line.find('"') != line.npos, fields, keep);
  }

 private:
  static std::size_t split_at(std::string_view line, char d, bool quotes,
                              std::vector<std::string_view>& fields, std::size_t keep) {
    std::size_t count = 0;
    std::size_t i = 0;
    for (;;) {
      const std::size_t end =
          std::min(quotes ? find_unquoted(line, {&d, 1}, i) : line.find(d, i), line.size());
      if (count++ < keep) fields.push_back(trim(line.substr(i, end - i)));
      if (end == line.size()) return count;
      i = end + 1;
    }
  }

  Delimiter delimiter_;
};

// A header is a first line none of whose fields is a number: split by every
// delimiter, so that it is told before the delimiter is known.
bool is_header(std::string_view line) {
  std::size_t i = 0;
  bool any_name = false;
  while (i < line.size()) {
    const std::size_t end = std::min(find_unquoted(line, " \t,;", i), line.size());
    const std::string_view f = trim(line.substr(i, end - i));
    double v = 0;
    if (!f.empty()) {
      if (read_field(f, v) != Field::not_a_number) return false;
      any_name = true;
    }
    i = end + 1;
  }
  return any_name;
}

std::size_t count_fields(std::string_view line, Delimiter d) {
  std::vector<std::string_view> none;
  return FieldSplitter(d).split(line, none, 0);
}

// A header says the delimiter when it holds one; a header of blank-separated
// names over comma-separated data is taken by the count of its fields.
Delimiter detect_delimiter(std::string_view header, std::string_view data) {
  const auto has = [](std::string_view s, char c) { return find_unquoted(s, {&c, 1}) != s.npos; };
  if (!header.empty()) {
    if (has(header, ';')) return Delimiter::semicolon;
    if (has(header, ',')) return Delimiter::comma;
    if (has(data, ';')) return Delimiter::semicolon;
    const std::size_t names = count_fields(header, Delimiter::blanks);
    if (has(data, ',') && count_fields(data, Delimiter::blanks) != names &&
        count_fields(data, Delimiter::comma) == names) {
      return Delimiter::comma;
    }
    return Delimiter::blanks;
  }
  if (has(data, ';')) return Delimiter::semicolon;
  if (has(data, ',')) return Delimiter::comma;
  return Delimiter::blanks;
}

// A calendar date or a clock time, such as 1749-01-15 or 12:30: a '-', '/'
// or ':' between two digits, after a leading digit.
bool looks_like_a_date(std::string_view s) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (s.empty() || !digit(s.front())) return false;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    if ((s[i] == '-' || s[i] == '/' || s[i] == ':') && digit(s[i - 1]) && digit(s[i + 1])) {
      return true;
    }
  }
  return false;
}

std::string quoted(std::string_view s) {
  std::string q = "\"" + printable(s.substr(0, shown_length));
  if (s.size() > shown_length) q += "...";
  return q + "\"";
}

// What the table's columns are, once the header is read.
struct Picked {
  int time = 0, value = 0, error = -1;  // 0-based fields; error -1 when none
  int needed = 0;                       // fields a row must reach
};

class TableReader {
 public:
  TableReader(std::string_view bytes, const ReadOptions& options, Samples& samples,
              ReadError& error)
      : bytes_(bytes), options_(options), samples_(samples), error_(error) {}

  bool read(bool& own_forms);

 private:
  bool fail(long line, int field, const std::string& what) {
    error_ = {ErrorKind::data_format, error_code::not_a_number, line, field,
              "Data format error in line " + std::to_string(line)};
    if (field > 0) {
      error_.message += ", field " + std::to_string(field);
      const auto f = static_cast<std::size_t>(field - 1);
      if (f < names_.size() && !names_[f].empty()) {
        error_.message += " (" + printable(names_[f].substr(0, shown_length)) + ")";
      }
    }
    error_.message += ": " + what;
    return false;
  }
  bool pick_columns(long header_line);
  bool pick(const Column& c, int& field, long header_line);
  bool read_row(std::string_view line, long number);

  std::string_view bytes_;
  const ReadOptions& options_;
  Samples& samples_;
  ReadError& error_;
  std::vector<std::string_view> names_;  // the header's, if any (in bytes_)
  std::vector<std::string_view> fields_, tab_fields_;
  Picked picked_;
  Delimiter delimiter_ = Delimiter::blanks;
};

bool TableReader::pick(const Column& c, int& field, long header_line) {
  if (c.number > 0) {
    if (!names_.empty() && c.number > static_cast<int>(names_.size())) {
      return fail(header_line, 0,
                  "column " + std::to_string(c.number) + " asked for, but the header names " +
                      std::to_string(names_.size()));
    }
    field = c.number - 1;
    return true;
  }
  if (names_.empty()) {
    return fail(1, 0,
                "column " + quoted(c.name) +
                    " asked for by name, but there is no header (the first line that is no "
                    "comment, naming the columns): give the columns by number, such as 1,2,3");
  }
  for (int pass = 0; pass < 2; ++pass) {  // the exact name first, then without regard to case
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (pass == 0 ? names_[i] == c.name : equal_ignoring_case(names_[i], c.name)) {
        field = static_cast<int>(i);
        return true;
      }
    }
  }
  // The first names, so that a header of thousands gives a line, not a page.
  constexpr std::size_t shown_names = 20;
  std::string known;
  for (std::size_t i = 0; i < std::min(names_.size(), shown_names); ++i) {
    known += (i > 0 ? ", " : "") + printable(names_[i].substr(0, shown_length));
  }
  if (names_.size() > shown_names) {
    known += " and " + std::to_string(names_.size() - shown_names) + " more";
  }
  return fail(header_line, 0, "no column named " + quoted(c.name) + "; the header names " + known);
}

bool TableReader::pick_columns(long header_line) {
  const Columns columns = options_.columns.value_or(Columns{});
  if (!pick(columns.time, picked_.time, header_line)) return false;
  if (!pick(columns.value, picked_.value, header_line)) return false;
  if (columns.error && !pick(*columns.error, picked_.error, header_line)) return false;
  picked_.needed = std::max({picked_.time, picked_.value, picked_.error}) + 1;
  return true;
}

bool TableReader::read_row(std::string_view line, long number) {
  if (const auto hash = line.find('#'); hash != line.npos) line = line.substr(0, hash);
  if (delimiter_ == Delimiter::comma && looks_like_decimal_commas(line)) {
    return fail(number, 0,
                quoted(trim(line)) +
                    " is written with decimal commas; write decimal points "
                    "(3.5, not 3,5)");
  }
  // Only the fields up to the last one used are kept.
  const auto keep = static_cast<std::size_t>(picked_.needed);
  const std::size_t count = FieldSplitter(delimiter_).split(line, fields_, keep);
  // A row of tab-separated fields with an empty one (as spreadsheets and
  // data frames write a missing value) has too few fields as blanks: split
  // at each tab, it has as many as the header names.
  if (delimiter_ == Delimiter::blanks && !names_.empty() && count < names_.size() &&
      line.find('\t') != line.npos &&
      FieldSplitter::split_at_tabs(line, tab_fields_, keep) == names_.size()) {
    fields_.swap(tab_fields_);
  }
  const int picked[3] = {picked_.time, picked_.value, picked_.error};
  double read[3] = {0, 0, 0};
  bool drop = false;
  for (int k = 0; k < 3; ++k) {
    const int f = picked[k];
    if (f < 0) continue;
    const std::string_view text =
        static_cast<std::size_t>(f) < fields_.size() ? fields_[static_cast<std::size_t>(f)] : "";
    switch (read_field(text, read[k])) {
      case Field::number:
        if (k > 0 && std::fabs(read[k]) > double{FLT_MAX}) {
          return fail(number, f + 1, quoted(text) + " lies beyond single precision");
        }
        if (!std::isfinite(read[k])) {
          return fail(number, f + 1, quoted(text) + " lies beyond double precision");
        }
        break;
      case Field::empty:
      case Field::not_finite:
        drop = true;
        break;
      case Field::not_a_number: {
        std::string what = quoted(text) + " is not a number";
        if (has_decimal_comma(text)) {
          what += "; write decimal points (3.5, not 3,5)";
        } else if (k == 0 && looks_like_a_date(text)) {
          what += "; write the times as numbers (days, Julian dates, decimal years)";
        }
        return fail(number, f + 1, what);
      }
    }
  }
  if (drop) {
    if (samples_.rows_dropped++ == 0) samples_.first_dropped_line = number;
    return true;
  }
  samples_.times.push_back(read[0]);
  samples_.values.push_back(static_cast<float>(read[1]));
  if (picked_.error >= 0) samples_.errors.push_back(static_cast<float>(read[2]));
  return true;
}

bool TableReader::read(bool& own_forms) {
  own_forms = options_.columns.has_value() || options_.delimiter != Delimiter::automatic;
  samples_.times.clear();
  samples_.values.clear();
  samples_.errors.clear();
  samples_.rows_given = samples_.rows_dropped = samples_.first_dropped_line = 0;

  // The first line of content, and the first data line after it.
  Lines lines(bytes_);
  std::string_view line, header, first_data;
  long header_line = 0;
  bool have_first = false;
  while (lines.next(line)) {
    if (is_comment(line)) own_forms = true;
    if (is_empty(line) || is_comment(line)) continue;
    have_first = true;
    break;
  }
  if (!have_first) return true;  // no samples
  if (is_header(line)) {
    own_forms = true;
    header = line;
    header_line = lines.number();
    Lines ahead = lines;
    while (ahead.next(first_data)) {
      if (!is_empty(first_data) && !is_comment(first_data)) break;
    }
  } else {
    first_data = line;
  }
  delimiter_ = options_.delimiter != Delimiter::automatic ? options_.delimiter
                                                          : detect_delimiter(header, first_data);
  if (delimiter_ == Delimiter::semicolon) own_forms = true;
  if (!header.empty()) {
    // Names separated by blanks over data separated otherwise.
    const char d = delimiter_ == Delimiter::comma ? ',' : ';';
    const bool own =
        delimiter_ == Delimiter::blanks || find_unquoted(header, {&d, 1}) != header.npos;
    FieldSplitter(own ? delimiter_ : Delimiter::blanks).split(header, names_);
  }
  if (!pick_columns(header_line)) return false;

  const long limit = options_.max_samples;
  bool first_is_row = header.empty();
  while (first_is_row || lines.next(line)) {
    first_is_row = false;
    if (is_comment(line)) own_forms = true;
    if (is_empty(line) || is_comment(line)) continue;
    ++samples_.rows_given;
    if (limit > 0 && static_cast<long>(samples_.times.size()) >= limit) continue;  // only counted
    if (!read_row(line, lines.number())) return false;
  }
  // The rows given are those stored and those beyond the limit.
  samples_.rows_given -= samples_.rows_dropped;
  return true;
}

}  // namespace

bool read_table(std::string_view bytes, const ReadOptions& options, Samples& samples,
                ReadError& error, bool& own_forms) {
  return TableReader(bytes, options, samples, error).read(own_forms);
}

namespace {

// The length of a number at the start of s when a comma in it is read as a
// decimal point ([sign] digits [, digits] [exponent]), else 0.
std::size_t comma_number_length(std::string_view s, bool& comma) {
  std::size_t j = 0;
  const auto digits = [&] {
    const std::size_t from = j;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
    return j > from;
  };
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
  if (!digits()) return 0;
  if (j < s.size() && s[j] == ',') {
    ++j;
    if (!digits()) return 0;
    comma = true;
  }
  if (j < s.size() && std::strchr("eEdD", s[j]) != nullptr) {
    ++j;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (!digits()) return 0;
  }
  return j;
}

}  // namespace

bool has_decimal_comma(std::string_view field) {
  bool comma = false;
  return comma_number_length(field, comma) == field.size() && comma;
}

bool looks_like_decimal_commas(std::string_view line) {
  if (line.find('.') != line.npos) return false;
  int fields = 0;
  bool comma = false;
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) break;
    const std::size_t n = comma_number_length(line.substr(i), comma);
    if (n == 0 || (i + n < line.size() && !is_blank(line[i + n]))) return false;
    ++fields;
    i += n;
  }
  return fields >= 2 && comma;
}

bool written_with_decimal_commas(std::string_view bytes, long& first_line) {
  Lines lines(bytes);
  std::string_view line;
  first_line = 0;
  while (lines.next(line)) {
    if (is_empty(line)) continue;
    if (!looks_like_decimal_commas(line)) return false;
    if (first_line == 0) first_line = lines.number();
  }
  return first_line > 0;
}

std::string first_field(std::string_view bytes, long line) {
  Lines lines(bytes);
  std::string_view text;
  while (lines.next(text)) {
    if (lines.number() < line) continue;
    const std::size_t from = std::min(text.find_first_not_of(" \t"), text.size());
    const std::size_t to = std::min(text.find_first_of(" \t", from), text.size());
    return std::string(text.substr(from, std::min(to - from, shown_length)));
  }
  return {};
}

}  // namespace datafile::detail
