// Fuzz target: the command line of quer4-batch, and the result lines written
// for the files it names.
//
// The input is a head of 16 bytes, the numbers of a row (To, e(To) and the
// timing error as floats, a status and the warnings), and then the
// arguments, separated by NUL bytes.
//
// Invariants, on every input:
//   - parsing ends in a usage error whose message is one line of printable
//     text, or in help, the version, or a run;
//   - a run names at least one file or list of files, each one of the
//     arguments, with a finite k, in 0 < k < 1 unless --any-k was given;
//   - the header (unless --no-header) and one row for each file named,
//     written in the format asked for and read back by a strict reader of
//     that format (record_readers.h), give the columns and exactly the
//     fields written: the names' bytes, numbers whose digits read back as
//     the same value, the warnings' names.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch/options.h"
#include "batch/result_line.h"
#include "batch/warnings.h"
#include "fuzz_support.h"
#include "record_readers.h"

namespace {

using fuzz::require;

constexpr const char* kColumns[] = {
    "file",         "status", "code",     "message", "samples_given",
    "samples_used", "grid",   "extremum", "to",      "e_to",
    "timing_error", "k",      "warnings", "method",  "model"};
constexpr std::size_t kColumnCount = std::size(kColumns);

struct RowNumbers {
  float to = 0, e_to = 0, timing_error = 0;
  std::uint8_t status = 0;
  std::uint32_t warnings = 0;
};

bool printable_line(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// run_file writes only finite reals; a field of one that is not stays empty.
std::string digits_of(float v) { return std::isfinite(v) ? batch::shortest_digits(v) : ""; }

// The values a row's numbers were written from.
struct RowValues {
  bool double_to = false;  // To with an epoch put back on, in double precision
  double to = 0;
  float to_single = 0, e_to = 0, timing_error = 0, k = 0;
};

// The row run_file would write for a file with these numbers: a result, a
// condition of the estimator, or a failure of the file named in the message.
batch::Row make_row(const std::string& file, const batch::BatchOptions& o, const RowNumbers& n,
                    RowValues& values) {
  batch::Row row;
  row.file = file;
  row.k = batch::shortest_digits(o.estimate.k);
  values.k = o.estimate.k;
  const int kind = n.status % 3;
  if (kind == 2) {
    row.status = "data_format";
    row.code = 1236;
    row.message = "Data format error in line 7 of " + file;
    return row;
  }
  row.samples_given = n.status;
  row.samples_used = std::min<int>(n.status, 512);
  row.grid = 50 + n.status % 51;
  row.warnings = n.warnings;
  if (kind == 1) {
    row.status = quer4::status_name(quer4::Status::no_extremum);
    row.code = 2005;
    row.message = quer4::status_message(quer4::Status::no_extremum);
    return row;
  }
  row.status = "ok";
  row.extremum = n.status & 8 ? "max" : "min";
  row.method = n.status & 16 ? "fit" : "nets";
  if (n.status & 16) row.model = n.status & 32 ? "trapezoid+slope" : "skewed";
  // To in the caller's times, in double, when an epoch was taken off.
  const quer4::Epoch& e = o.estimate.epoch;
  const double epoch = e.kind == quer4::Epoch::Kind::given ? e.value : 0.0;
  values.double_to = epoch != 0.0;
  values.to = static_cast<double>(n.to) + epoch;
  values.to_single = n.to;
  if (std::isfinite(values.to)) {
    row.to = values.double_to ? batch::shortest_digits(values.to) : batch::shortest_digits(n.to);
  }
  values.e_to = n.e_to;
  row.e_to = digits_of(n.e_to);
  values.timing_error = n.timing_error;
  if (o.estimate.timing_error) row.timing_error = digits_of(n.timing_error);
  return row;
}

// The fields of a row as written, before each format's quoting.
std::vector<std::string> fields_of(const batch::Row& r) {
  const auto count = [](int c) { return c < 0 ? std::string() : std::to_string(c); };
  return {r.file,
          r.status,
          std::to_string(r.code),
          r.message,
          count(r.samples_given),
          count(r.samples_used),
          count(r.grid),
          r.extremum,
          r.to,
          r.e_to,
          r.timing_error,
          r.k,
          batch::warning_names(r.warnings, ';'),
          r.method,
          r.model};
}

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// A real's digits, read back by the C library, give the value written.
void check_real(const std::string& text, std::string_view column, const RowValues& v) {
  if (text.empty()) return;
  char* end = nullptr;
  bool same = false;
  if (column == "to" && v.double_to) {
    const double back = std::strtod(text.c_str(), &end);
    same = std::bit_cast<std::uint64_t>(back) == std::bit_cast<std::uint64_t>(v.to);
  } else {
    const float back = std::strtof(text.c_str(), &end);
    if (column == "to") same = same_bits(back, v.to_single);
    if (column == "e_to") same = same_bits(back, v.e_to);
    if (column == "timing_error") same = same_bits(back, v.timing_error);
    if (column == "k") same = same_bits(back, v.k);
  }
  require(*end == '\0' && same, "a real's digits do not read back as its value", text);
}

bool is_real_column(std::string_view c) {
  return c == "to" || c == "e_to" || c == "timing_error" || c == "k";
}

// The text the JSON string of these bytes decodes to: valid UTF-8 as it is,
// every other byte as the character of its value.
std::string json_decoded(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = fuzz::utf8_character_length(bytes, i);
    if (n == 0) {
      fuzz::append_utf8(out, static_cast<unsigned char>(bytes[i]));
      ++i;
    } else {
      out += bytes.substr(i, n);
      i += n;
    }
  }
  return out;
}

void check_text_records(const std::string& text, const std::vector<batch::Row>& rows,
                        const std::vector<RowValues>& values, batch::Format format, bool header) {
  const std::optional<fuzz::Records> records =
      format == batch::Format::csv ? fuzz::read_csv(text) : fuzz::read_tsv(text);
  require(records.has_value(), "the result lines are not well formed", text);
  const std::size_t first = header ? 1 : 0;
  require(records->size() == rows.size() + first, "not the header and one line a file", text);
  const std::vector<std::string> columns(std::begin(kColumns), std::end(kColumns));
  require(!header || (*records)[0] == columns, "the header is not the columns", text);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::vector<std::string>& got = (*records)[i + first];
    require(got == fields_of(rows[i]), "a line reads back as other fields", text);
    for (std::size_t c = 0; c < kColumnCount; ++c) {
      if (is_real_column(kColumns[c])) check_real(got[c], kColumns[c], values[i]);
    }
  }
}

void check_json_lines(const std::string& text, const std::vector<batch::Row>& rows,
                      const std::vector<RowValues>& values) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', start)) {
    lines.push_back(text.substr(start, p - start));
    start = p + 1;
  }
  require(start == text.size(), "JSON Lines without a last line end", text);
  require(lines.size() == rows.size(), "not one JSON line a file", text);
  using Kind = fuzz::JsonValue::Kind;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::optional<fuzz::JsonValue> v = fuzz::JsonReader::read(lines[i]);
    require(v.has_value() && v->kind == Kind::object, "a line is not a JSON object", lines[i]);
    require(v->keys.size() == kColumnCount, "an object without every column", lines[i]);
    const std::vector<std::string> fields = fields_of(rows[i]);
    for (std::size_t c = 0; c < kColumnCount; ++c) {
      const std::string& key = v->keys[c];
      const fuzz::JsonValue& value = v->items[c];
      require(key == kColumns[c], "the members are not the columns in order", lines[i]);
      const std::string_view name = key;
      if (name == "warnings") {
        require(value.kind == Kind::array, "warnings are not an array", lines[i]);
        std::string names;
        for (const fuzz::JsonValue& w : value.items) {
          require(w.kind == Kind::string, "a warning is not a string", lines[i]);
          if (!names.empty()) names += ';';
          names += w.text;
        }
        require(names == fields[c], "other warnings", lines[i]);
      } else if (name == "file" || name == "status" || name == "message" ||
                 ((name == "extremum" || name == "method" || name == "model") &&
                  !fields[c].empty())) {
        require(value.kind == Kind::string && value.text == json_decoded(fields[c]),
                "a string reads back as other text", lines[i]);
      } else if (fields[c].empty()) {
        require(value.kind == Kind::null, "an empty field is not null", lines[i]);
      } else {
        require(value.kind == Kind::number && value.text == fields[c],
                "a number reads back as other digits", lines[i]);
        if (is_real_column(name)) check_real(value.text, name, values[i]);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return 0;
  RowNumbers numbers;
  std::memcpy(&numbers.to, data, 4);
  std::memcpy(&numbers.e_to, data + 4, 4);
  std::memcpy(&numbers.timing_error, data + 8, 4);
  numbers.status = data[12];
  numbers.warnings = data[13];
  const std::string tail(reinterpret_cast<const char*>(data + 16), size - 16);

  std::vector<std::string> args = {"quer4-batch"};
  for (std::size_t start = 0;;) {
    const std::size_t end = tail.find('\0', start);
    args.push_back(tail.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  const batch::ParseOutcome p =
      batch::parse_command_line(static_cast<int>(args.size()), argv.data());
  using Action = batch::ParseOutcome::Action;
  if (p.action == Action::usage_error) {
    require(!p.error.empty() && printable_line(p.error),
            "a usage error that is not one line of printable text", p.error);
    return 0;
  }
  if (p.action != Action::run) return 0;

  const batch::BatchOptions& o = p.options;
  require(!o.files.empty() || !o.files_from.empty(), "a run without a file");
  for (const std::string& f : o.files) {
    require(std::find(args.begin() + 1, args.end(), f) != args.end(), "a file that was not given",
            f);
  }
  // A list is an option's value: an argument of its own, or after "=".
  for (const std::string& f : o.files_from) {
    require(std::any_of(args.begin() + 1, args.end(),
                        [&](const std::string& a) {
                          return a == f || (a.size() > f.size() && a.ends_with(f) &&
                                            a[a.size() - f.size() - 1] == '=');
                        }),
            "a list of files that was not given", f);
  }
  require(std::isfinite(o.estimate.k), "a k that is not finite");
  const bool any_k = std::find(args.begin() + 1, args.end(), "--any-k") != args.end();
  require(any_k || (o.estimate.k > 0.0f && o.estimate.k < 1.0f), "k outside 0 < k < 1");

  if (o.ephemeris.on) return 0;  // a row for each cycle, written elsewhere

  std::vector<batch::Row> rows;
  std::vector<RowValues> values(o.files.size());
  std::string text = o.header ? batch::header_line(o.format) : std::string();
  for (std::size_t i = 0; i < o.files.size(); ++i) {
    rows.push_back(make_row(o.files[i], o, numbers, values[i]));
    batch::append_row(text, rows.back(), o.format);
  }
  if (o.format == batch::Format::jsonl) {
    check_json_lines(text, rows, values);
  } else {
    check_text_records(text, rows, values, o.format, o.header);
  }
  return 0;
}
