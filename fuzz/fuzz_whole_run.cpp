// Fuzz target: a whole run in-process, with the input as the input data file.
//
// The dialogue is fixed: the data file, the output data file and the
// recognized-signal file in a directory of this process's own, and the
// memory parameter 0.4.  The run sequence is compiled without its main()
// and ends through a process end that throws.
//
// Invariants, on every input:
//   - the run ends with the stop message (status 0) after the results
//     report, whose To and e(To) are finite, whose output data file holds
//     the banner and the same report, and whose recognized-signal file holds
//     n_grid records of two finite reals (n_grid the reported HAM size);
//   - or with exactly one error report (status 1), before which the
//     recognized-signal file was never created and the output data file, if
//     created, holds the banner only;
//   - the input data file is unchanged, byte for byte.
// A crash, a sanitizer report or a run of more than a second is a finding.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/texts.h"
#include "fuzz_support.h"
#include "textio/memory_stream.h"
#include "textio/units.h"

[[noreturn]] void run_sequence();
void reset_run();

namespace {

using fuzz::fail;
using fuzz::require;
using fuzz::RunEnded;

struct Paths {
  std::string data, out, rec, answers;
};

const Paths& paths() {
  static const Paths p = [] {
    Paths q;
    const std::string& dir = fuzz::temp_dir();
    q.data = dir + "/data.txt";
    q.out = dir + "/out.txt";
    q.rec = dir + "/rec.txt";
    for (const std::string* f : {&q.data, &q.out, &q.rec}) {
      const std::string name = fuzz::program_name(*f);
      if (name.size() > 64)
        fail("the temporary directory's name is too long for a file name", name);
      q.answers += name + "\n";
    }
    q.answers += "0.4\n";
    return q;
  }();
  return p;
}

std::vector<std::string> split_lines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t p = text.find(end); p != std::string::npos; p = text.find(end, start)) {
    lines.push_back(text.substr(start, p - start));
    start = p + end.size();
  }
  require(start == text.size(), "a file does not end with a line end", text);
  return lines;
}

// A real field of a record: the number after its separating blank.
float real_field(std::string_view field, std::string_view where) {
  require(field.find_first_of("*nNiI") == std::string_view::npos, "an unprintable value", where);
  const std::string text(field);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  require(end != text.c_str() && *end == '\0', "a field is not a number", where);
  require(std::isfinite(v), "a value is not finite", where);
  return static_cast<float>(v);
}

// The labelled value of a report line: the label, then one field.
std::string_view value_after(const std::string& line, std::string_view label) {
  require(line.compare(0, label.size(), label) == 0, "a report line has another label", line);
  return std::string_view(line).substr(label.size());
}

// The banner records of the output data file, each with its leading blank.
std::vector<std::string> expected_banner() {
  std::vector<std::string> lines{"  "};
  for (const std::string_view b : texts::BANNER) lines.push_back(" " + std::string(b));
  lines.push_back("  ");
  return lines;
}

void check_normal_end(const std::string& screen) {
  const std::string stop = std::string(texts::STOP_MESSAGE) + "\n";
  require(screen.size() > stop.size() && screen.substr(screen.size() - stop.size()) == stop,
          "the stop message is not the last line", screen);
  require(screen.find("? Error:") == std::string::npos, "an error report on a normal end", screen);

  // The console's report: the fifteen lines before the stop message.
  std::vector<std::string> shown = split_lines(screen, "\n");
  require(shown.size() >= 17, "too short a console", screen);
  const std::vector<std::string> report(shown.end() - 16, shown.end() - 1);
  require(shown[shown.size() - 17] == " ", "no blank line before the report", screen);
  const float to = real_field(value_after(report[12], texts::TIME_OF_EXTREMUM), report[12]);
  const float error = real_field(value_after(report[13], texts::EXTREMUM_ERROR), report[13]);
  require(std::isfinite(to) && std::isfinite(error), "To or e(To) is not finite", screen);
  const int n_grid = std::stoi(std::string(value_after(report[2], texts::INPUT_NEURONS)));
  require(n_grid >= 50 && n_grid <= 100, "a grid size outside 50 .. 100", report[2]);

  // The output data file: banner, then the same fifteen records.
  bool exists = false;
  const std::vector<std::string> out = split_lines(fuzz::read_file(paths().out, &exists), "\r\n");
  require(exists, "no output data file after a normal end");
  std::vector<std::string> expected = expected_banner();
  for (const std::string& line : report) expected.push_back(" " + line);
  require(out == expected, "the output data file is not banner and report");

  // The recognized-signal file: n_grid records of two finite reals.
  const std::vector<std::string> rec = split_lines(fuzz::read_file(paths().rec, &exists), "\r\n");
  require(exists, "no recognized-signal file after a normal end");
  require(static_cast<int>(rec.size()) == n_grid, "the recognized signal is not n_grid records");
  for (const std::string& line : rec) {
    require(line.size() == 1 + 2 * 18 || line.size() == 1 + 18 + 15 || line.size() == 1 + 15 + 18 ||
                line.size() == 1 + 2 * 15,
            "a record of the recognized signal has an odd length", line);
    char* end = nullptr;
    const double a = std::strtod(line.c_str(), &end);
    const double b = std::strtod(end, &end);
    require(*end == '\0', "a record of the recognized signal is not two numbers", line);
    require(
        line.find_first_of("*nNiI") == std::string::npos && std::isfinite(a) && std::isfinite(b),
        "a recognized-signal value is not finite", line);
  }
}

void check_error_end(const std::string& screen) {
  const int code =
      fuzz::check_error_report(screen, {1236, 1281, 1282, 2001, 2002, 2003, 2004, 2005});
  bool exists = false;
  fuzz::read_file(paths().rec, &exists);
  require(!exists, "a recognized-signal file after an error report", screen);
  const std::string out = fuzz::read_file(paths().out, &exists);
  if (exists) {
    require(code == 2004 || code == 2005, "an output data file before the series was prepared",
            screen);
    require(split_lines(out, "\r\n") == expected_banner(),
            "the output data file is not the banner");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Paths& p = paths();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::write_file(p.data, data, size);
  std::remove(p.out.c_str());
  std::remove(p.rec.c_str());

  reset_run();
  MemoryStream keyboard(p.answers);
  MemoryStream screen;
  use_console_streams(&keyboard, &screen);
  fuzz::install_throwing_end();
  int status = -1;
  try {
    run_sequence();
  } catch (const RunEnded& e) {
    status = e.status;
  }
  const std::string shown = screen.written();
  if (status == 0) {
    check_normal_end(shown);
  } else if (status == 1) {
    check_error_end(shown);
  } else {
    fail("the run ended with neither status 0 nor 1", shown);
  }
  require(fuzz::read_file(p.data) == bytes, "the input data file was changed");
  return 0;
}
