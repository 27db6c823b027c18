// Fuzz target: the reader of users' data files (src/datafile/), as
// quer4-batch and the Python module read them, checked against the program
// quer4's own loader where both read.
//
// The input's first byte chooses the options: the delimiter (automatic,
// blanks, comma, semicolon), the columns (none, by number, by name, with an
// error column) and the samples kept (all, 512, 1, 3); the rest is the file.
//
// Invariants, on every input:
//   - a file is read, or refused with an error that names a code, a line
//     within the file, and a message of one line of printable text;
//   - read, it gives as many times as values (and errors, when asked for),
//     every one finite, at most the samples asked for, and counts that add
//     up: the rows it holds, the rows left out and the line of the first;
//   - with the default options, a file the program quer4 loads without an
//     error gives quer4's samples, bit for bit, the same count of them, or
//     is refused only for its decimal commas (the reader's own test of them).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "datafile/data_file.h"
#include "datafile/readers.h"
#include "extended.h"
#include "fuzz_support.h"
#include "quer4/quer4.h"
#include "series/samples.h"
#include "textio/memory_stream.h"
#include "textio/sample_reader.h"
#include "textio/units.h"

namespace {

using fuzz::require;

datafile::ReadOptions options_of(std::uint8_t choice) {
  static constexpr datafile::Delimiter kDelimiters[] = {
      datafile::Delimiter::automatic, datafile::Delimiter::blanks, datafile::Delimiter::comma,
      datafile::Delimiter::semicolon};
  static constexpr const char* kColumns[] = {"",          "1,2",   "2,1", "1,2,3",
                                             "time,flux", "t,y,e", "3,1", "1,1"};
  static constexpr long kMaxSamples[] = {512, 0, 1, 3};
  datafile::ReadOptions o;
  o.delimiter = kDelimiters[choice & 3];
  const char* columns = kColumns[(choice >> 2) & 7];
  if (*columns != '\0') {
    datafile::Columns c;
    std::string error;
    require(datafile::parse_columns(columns, c, error), "a column list is refused", columns);
    o.columns = c;
  }
  o.max_samples = kMaxSamples[(choice >> 5) & 3];
  return o;
}

bool printable_line(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The program's loader on the bytes as its input data file: the samples, or
// false when it ends the run with an error report.
bool load_as_quer4(std::string_view bytes, SampleSeries& series) {
  const std::string path = fuzz::temp_dir() + "/data.txt";
  fuzz::write_file(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  reset_units();
  MemoryStream keyboard(""), screen;
  use_console_streams(&keyboard, &screen);
  fuzz::install_throwing_end();
  series.n_samples = 0;
  try {
    open_unit(4, fuzz::program_name(path), OpenStatus::old_file);
    load_samples(4, &series.t(1), &series.y(1), MAX_SAMPLES, series.n_samples);
    close_unit(4);
  } catch (const fuzz::RunEnded&) {
    return false;
  }
  return true;
}

void check_error(const datafile::ReadError& e, std::string_view file) {
  require(e.code > 0, "a refusal without a code", e.message);
  require(!e.message.empty() && printable_line(e.message),
          "a refusal whose message is not one line of printable text", e.message);
  const long lines = std::count(file.begin(), file.end(), '\n') + 1;
  require(e.line >= 0 && e.line <= lines && e.field >= 0, "a refusal at no line of the file",
          e.message);
}

void check_samples(const datafile::Samples& s, const datafile::ReadOptions& o) {
  const std::size_t n = s.times.size();
  require(s.values.size() == n, "not as many values as times");
  const bool errors = o.columns && o.columns->error;
  require(s.errors.size() == (errors ? n : 0), "errors without an error column, or too few");
  for (std::size_t i = 0; i < n; ++i) {
    require(std::isfinite(s.times[i]) && std::isfinite(s.values[i]), "a sample is not finite");
    if (errors) require(std::isfinite(s.errors[i]), "an error is not finite");
  }
  const long stored = static_cast<long>(n);
  require(s.rows_given >= stored, "fewer rows given than stored");
  require(stored == (o.max_samples > 0 ? std::min(s.rows_given, o.max_samples) : s.rows_given),
          "not the samples asked for");
  require(s.rows_dropped >= 0 && (s.rows_dropped > 0) == (s.first_dropped_line > 0),
          "rows left out without the line of the first, or the other way round");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const datafile::ReadOptions options = options_of(data[0]);
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);

  datafile::Samples samples;
  datafile::ReadError error;
  const bool read = datafile::parse_samples(file, options, samples, error);
  if (read) {
    check_samples(samples, options);
  } else {
    check_error(error, file);
  }

  const bool quer4_options = !options.columns &&
                             options.delimiter == datafile::Delimiter::automatic &&
                             options.max_samples == quer4::max_samples;
  if (!quer4_options) return 0;
  SampleSeries series;
  if (!load_as_quer4(file, series)) return 0;
  if (!read) {
    long first_line = 0;
    require(datafile::detail::written_with_decimal_commas(file, first_line),
            "a file quer4 loads is refused, and not for its decimal commas", error.message);
    return 0;
  }
  require(static_cast<int>(samples.times.size()) == series.n_samples,
          "not as many samples as quer4 loads");
  for (int i = 1; i <= series.n_samples; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    require(same_bits(static_cast<float>(samples.times[k]), series.t(i)) &&
                same_bits(samples.values[k], series.y(i)),
            "a sample is not quer4's");
  }
  return 0;
}
