/*
 * Turns a Row into one line of CSV, TSV or JSON Lines. append_row first renders the columns as
 * text into an array that runs parallel to the table of names, and header_line writes those same
 * names, so header and values line up by position alone. Each field then goes through the escaping
 * of the chosen format. A missing value travels as an empty string, which CSV and TSV leave empty
 * and JSON turns into null for numbers and for some of the text columns.
 */
#include "batch/result_line.h"

#include <charconv>
#include <cstdio>

#include "batch/utf8.h"
#include "batch/warnings.h"

namespace batch {

namespace {

// A name's position ties it to its value in append_row, whose JSON branch also compares these
// names as text to choose a value's type. Renaming, adding or moving a column means changing both
// places.
constexpr std::string_view columns[] = {
    "file",         "status", "code",     "message", "samples_given",
    "samples_used", "grid",   "extremum", "to",      "e_to",
    "timing_error", "k",      "warnings", "method",  "model"};

template <typename T>
std::string shortest(T value) {
  // The shortest text of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // the buffer cannot run out and r.ec is not consulted. Keeping T matters: 0.1f gives 0.1, but
  // widened to double it would give 0.10000000149011612.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// A count of 0 prints as 0; only a negative one, such as the default -1, becomes empty.
std::string count_text(int n) { return n < 0 ? std::string() : std::to_string(n); }

// RFC 4180: a field holding a comma, a quote or a line break is quoted, its
// quotes doubled.  A NUL byte, which only a refused name from a list can
// hold and which text tools stop at, is written as \0.
void append_csv_field(std::string& out, std::string_view field) {
  // The explicit length 5 takes in the NUL, at which a plain literal would end.
  if (field.find_first_of(std::string_view(",\"\r\n\0", 5)) == std::string_view::npos) {
    out += field;
    return;
  }
  // Searched again without the NUL: a field whose only special byte is a NUL gets its \0 but no
  // quotes, while a"b becomes "a""b".
  const bool quoted = field.find_first_of(",\"\r\n") != std::string_view::npos;
  if (quoted) out += '"';
  for (const char c : field) {
    if (c == '\0') {
      out += "\\0";
      continue;
    }
    if (c == '"') out += '"';
    out += c;
  }
  if (quoted) out += '"';
}

// Tabs, line breaks, backslashes and NUL bytes as \t, \n, \r, \\ and \0.
void append_tsv_field(std::string& out, std::string_view field) {
  // Escaping the backslash too keeps the text reversible: a real tab becomes \t, a backslash
  // followed by t becomes \\t.
  for (const char c : field) {
    switch (c) {
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
}

// A JSON string.  Valid UTF-8 passes through; a byte that is not part of
// a valid sequence (file names are any bytes) is written as \u00XX.
void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  char esc[8];
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else if (c >= 0x80) {
      const std::size_t n = utf8_length(s, i);
      if (n == 0) {
        std::snprintf(esc, sizeof esc, "\\u%04x", c);
        out += esc;
      } else {
        out += s.substr(i, n);
        i += n;
        continue;
      }
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
}

void append_json_number(std::string& out, std::string_view digits) {
  if (digits.empty()) {
    out += "null";
  } else {
    out += digits;
  }
}

}  // namespace

std::string shortest_digits(float value) { return shortest(value); }
std::string shortest_digits(double value) { return shortest(value); }

std::string header_line(Format format) {
  if (format == Format::jsonl) return {};
  std::string line;
  for (const std::string_view c : columns) {
    if (!line.empty()) line += format == Format::csv ? ',' : '\t';
    line += c;
  }
  line += '\n';
  return line;
}

void append_row(std::string& out, const Row& row, Format format) {
  // The static_assert below compares only the counts: two values swapped here would still compile
  // and land under the wrong names.
  const std::string fields[] = {row.file,
                                row.status,
                                std::to_string(row.code),
                                row.message,
                                count_text(row.samples_given),
                                count_text(row.samples_used),
                                count_text(row.grid),
                                row.extremum,
                                row.to,
                                row.e_to,
                                row.timing_error,
                                row.k,
                                warning_names(row.warnings, ';'),
                                row.method,
                                row.model};
  static_assert(std::size(fields) == std::size(columns));
  if (format == Format::jsonl) {
    out += '{';
    for (std::size_t i = 0; i < std::size(columns); ++i) {
      if (i > 0) out += ',';
      append_json_string(out, columns[i]);
      out += ':';
      const std::string_view name = columns[i];
      // JSON builds its array from the flags, [] when none is set; the text joined with ; in
      // fields serves CSV and TSV only.
      if (name == "warnings") {
        out += '[';
        bool first = true;
        for (const RowWarning& w : row_warnings()) {
          if ((row.warnings & w.flag) == 0) continue;
          if (!first) out += ',';
          first = false;
          append_json_string(out, w.name);
        }
        out += ']';
      } else if (name == "file" || name == "status" || name == "message") {
        append_json_string(out, fields[i]);
      } else if (name == "extremum" || name == "method" || name == "model") {
        // Empty means null for these three, whereas file, status and message above stay strings
        // even when empty.
        if (fields[i].empty()) {
          out += "null";
        } else {
          append_json_string(out, fields[i]);
        }
      } else {
        // The remaining columns go out unquoted, so their text must already be a valid JSON number
        // or empty.
        append_json_number(out, fields[i]);
      }
    }
    out += "}\n";
    return;
  }
  for (std::size_t i = 0; i < std::size(columns); ++i) {
    if (i > 0) out += format == Format::csv ? ',' : '\t';
    if (format == Format::csv) {
      append_csv_field(out, fields[i]);
    } else {
      append_tsv_field(out, fields[i]);
    }
  }
  out += '\n';
}

}  // namespace batch
