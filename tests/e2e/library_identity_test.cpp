// The library and the program give the same bits: for every golden case that
// ends normally and for seeded random series (sizes 1 to 600, ties, peaks,
// constant and timeless series), the result of quer4::estimate on the samples
// the program's reader gives, written by the program's own formatter, equals
// what the real program writes, and a series without a result is reported by
// the program with the library's code, before or after the output data file
// exists as the library's stage says.
//
// QUER4_EXTRA_CASES, when set, names a further directory of case folders of
// the same layout to take series from.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/texts.h"
#include "program_run.h"
#include "quer4/quer4.h"
#include "series/samples.h"
#include "textio/number_text.h"
#include "textio/sample_reader.h"
#include "textio/units.h"

namespace fs = std::filesystem;

namespace {

struct Series {
  std::string label;
  std::string data;  // the bytes of the input data file
  std::string k;     // the memory-parameter answer
};

// The samples as the program reads them (the reader wants a bare name).
SampleSeries read_samples_of(const fs::path& dir) {
  const fs::path back = fs::current_path();
  fs::current_path(dir);
  reset_units();
  SampleSeries s;
  open_unit(4, "data.txt", OpenStatus::old_file);
  load_samples(4, &s.t(1), &s.y(1), MAX_SAMPLES, s.n_samples);
  close_unit(4);
  fs::current_path(back);
  return s;
}

std::string real_text(float v) {
  char f[24];
  return std::string(f, static_cast<std::size_t>(format_real(v, f)));
}
std::string integer_text(int v) {
  char f[24];
  return std::string(f, static_cast<std::size_t>(format_integer(v, f)));
}
std::string record(std::string_view label, const std::string& field) {
  return " " + std::string(label) + " " + field + "\r\n";
}

// Returns the library's status.
quer4::Status expect_identical(const Series& series, const fs::path& work) {
  SCOPED_TRACE(series.label);
  fs::remove_all(work);
  fs::create_directories(work);
  e2e::write_file(work / "data.txt", series.data);
  e2e::write_file(work / "answers", "data.txt\nout.txt\nrec.txt\n" + series.k + "\n");
  const e2e::Outcome run = e2e::run_program(work, work / "answers", {});

  const SampleSeries s = read_samples_of(work);
  const auto n = static_cast<std::size_t>(s.n_samples);
  // quer4's own: the first 512 samples, their float times.
  const quer4::Result r = quer4::estimate(std::span(&s.t(1), n), std::span(&s.y(1), n),
                                          {.k = std::strtof(series.k.c_str(), nullptr),
                                           .max_samples = 512,
                                           .epoch = {quer4::Epoch::Kind::none, 0.0}});

  if (r.status != quer4::Status::ok) {
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.stdout_text.find("  Error Code " + std::to_string(r.code) + "\n"),
              std::string::npos)
        << run.stdout_text;
    EXPECT_EQ(fs::exists(work / "out.txt"), r.stage != quer4::Stage::preparation);
    EXPECT_FALSE(fs::exists(work / "rec.txt"));
    return r.status;
  }
  EXPECT_EQ(run.exit_status, 0) << run.stdout_text;
  std::string signal;
  for (std::size_t j = 0; j < static_cast<std::size_t>(r.grid); ++j) {
    signal += "  " + real_text(r.signal_times[j]) + " " + real_text(r.signal_values[j]) + "\r\n";
  }
  EXPECT_EQ(e2e::read_file(work / "rec.txt"), signal);
  const std::string report =
      record(texts::INPUT_NEURONS, integer_text(r.ham_input_neurons)) +
      record(texts::OUTPUT_NEURONS, integer_text(r.ham_output_neurons)) + " " +
      std::string(texts::RULE) + "\r\n" + " " + std::string(texts::EXTREMUM_TITLE) + "\r\n" +
      record(texts::INPUT_NEURONS, integer_text(r.extremum_input_neurons)) +
      record(texts::HIDDEN_NEURONS, integer_text(r.extremum_hidden_neurons)) +
      record(texts::OUTPUT_NEURONS, integer_text(r.extremum_output_neurons)) +
      record(texts::SYNAPSES, integer_text(r.extremum_synapses)) + " " +
      std::string(texts::DOUBLE_RULE) + "\r\n" + " " + std::string(texts::RESULTS_TITLE) + "\r\n" +
      record(texts::TIME_OF_EXTREMUM, real_text(r.to)) +
      record(texts::EXTREMUM_ERROR, real_text(r.e_to));
  EXPECT_NE(e2e::read_file(work / "out.txt").find(report), std::string::npos)
      << e2e::read_file(work / "out.txt") << "\nwanted:\n"
      << report;
  return r.status;
}

// Series of case folders that end normally and read one data file.
std::vector<Series> series_of_cases(const fs::path& cases) {
  std::vector<Series> found;
  if (cases.empty() || !fs::is_directory(cases)) return found;
  for (const auto& c : fs::directory_iterator(cases)) {
    const fs::path dir = c.path();
    if (!fs::exists(dir / "expect" / "exit") || !fs::exists(dir / "stdin") ||
        std::stoi(e2e::read_file(dir / "expect" / "exit")) != 0) {
      continue;
    }
    std::vector<fs::path> inputs;
    if (fs::is_directory(dir / "input")) {
      for (const auto& f : fs::directory_iterator(dir / "input")) {
        if (f.is_regular_file()) inputs.push_back(f.path());
      }
    }
    if (inputs.size() != 1) continue;
    // The memory parameter is the first answer that reads as a number.
    std::istringstream answers(e2e::read_file(dir / "stdin"));
    std::string k;
    for (std::string line; std::getline(answers, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      char* end = nullptr;
      std::strtof(line.c_str(), &end);
      if (!line.empty() && end != line.c_str() && *end == '\0') {
        k = line;
        break;
      }
    }
    if (!k.empty()) found.push_back({dir.filename().string(), e2e::read_file(inputs[0]), k});
  }
  return found;
}

// A noisy dip or peak at random times, with the special series mixed in.
Series random_series(std::mt19937& rng, int index) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int shape = index % 10;
  int n = 1 + static_cast<int>(rng() % 600);
  if (shape == 0) n = static_cast<int>(rng() % 60);
  const double t0 = unit(rng) * 1000.0 - 500.0;
  const double span = std::pow(10.0, unit(rng) * 8.0 - 4.0);
  const double centre = unit(rng);
  const double width = 0.05 + 0.4 * unit(rng);
  const double sign = (shape % 3 == 1) ? -1.0 : 1.0;  // peaks too
  const double noise = unit(rng) * 0.3;
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::string data;
  char line[96];
  for (int i = 0; i < n; ++i) {
    double x = unit(rng);
    if (shape == 4) x = std::floor(x * 12.0) / 12.0;  // many ties
    const double t = (shape == 5) ? t0 : t0 + span * x;
    double y = 3.0 - sign * std::exp(-0.5 * std::pow((x - centre) / width, 2)) + noise * gauss(rng);
    if (shape == 6) y = 2.5;                        // constant
    if (shape == 8) y = x;                          // no interior point at its lower end
    if (shape == 9 && i % 2 == 0) y = 3e38 * sign;  // ranges beyond single precision
    std::snprintf(line, sizeof line, "%.9g %.9g\n", t, y);
    data += line;
  }
  const char* const ks[] = {"0.4", "0.2", "0.7", "1", "0.05", "1.5", "0"};
  return {"random series " + std::to_string(index), data, ks[rng() % 7]};
}

TEST(LibraryIdentity, CasesGiveTheProgramsBits) {
  std::vector<Series> all = series_of_cases(QUER4_CASES);
  ASSERT_GE(all.size(), 8u);
  if (const char* extra = std::getenv("QUER4_EXTRA_CASES")) {
    const auto more = series_of_cases(extra);
    all.insert(all.end(), more.begin(), more.end());
  }
  const fs::path work = fs::temp_directory_path() / ("quer4_identity_" + std::to_string(getpid()));
  for (const Series& s : all) expect_identical(s, work);
  fs::remove_all(work);
}

TEST(LibraryIdentity, SeededRandomSeriesGiveTheProgramsBits) {
  std::mt19937 rng(20261222);
  const fs::path work = fs::temp_directory_path() / ("quer4_identity_" + std::to_string(getpid()));
  std::map<quer4::Status, int> seen;
  for (int i = 0; i < 2000 && !HasFailure(); ++i)
    ++seen[expect_identical(random_series(rng, i), work)];
  fs::remove_all(work);
  for (const quer4::Status s :
       {quer4::Status::ok, quer4::Status::no_samples, quer4::Status::no_time_span,
        quer4::Status::constant_signal, quer4::Status::arithmetic, quer4::Status::no_extremum}) {
    EXPECT_GT(seen[s], 0) << "no series of status " << static_cast<int>(s);
  }
}

}  // namespace
