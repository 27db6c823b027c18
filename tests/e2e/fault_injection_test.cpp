// Whole runs of the real program on input data files too large to keep as
// golden cases, generated here at run time: each run is compared, console,
// files and exit status, with the run of the data that the program is to
// take from the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "program_run.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  e2e::Outcome outcome;
  std::string out, rec, data;  // the files afterwards
};

// One run in a fresh directory with data.txt holding data and the usual answers.
RunResult run_on(const std::string& name, const std::string& data) {
  const fs::path dir =
      fs::temp_directory_path() / ("quer4_fault_" + name + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  e2e::write_file(dir / "data.txt", data);
  e2e::write_file(dir / "answers", "data.txt\nout.txt\nrec.txt\n0.4\n");
  RunResult r;
  r.outcome = e2e::run_program(dir, dir / "answers", {});
  r.out = e2e::read_file(dir / "out.txt");
  r.rec = e2e::read_file(dir / "rec.txt");
  r.data = e2e::read_file(dir / "data.txt");
  fs::remove_all(dir);
  return r;
}

void expect_same_run(const RunResult& got, const RunResult& expected) {
  EXPECT_EQ(got.outcome.exit_status, expected.outcome.exit_status);
  EXPECT_EQ(got.outcome.stdout_text, expected.outcome.stdout_text);
  EXPECT_EQ(got.out, expected.out);
  EXPECT_EQ(got.rec, expected.rec);
}

std::string noisy_dip() {
  return e2e::read_file(fs::path(QUER4_CASES) / "run_noisy_dip" / "input" / "data.txt");
}

TEST(FaultInjection, ALineOfTenMegabytesIsReadAsItsFirstSample) {
  // The first line carries 10 MB of further numbers after its sample: they
  // are skipped with the rest of that line.
  const std::string data = noisy_dip();
  const std::size_t first_end = data.find('\n');
  std::string padding;
  while (padding.size() < 10'000'000) padding += " 123456.7 -8e9";
  const std::string long_line = data.substr(0, first_end) + padding + data.substr(first_end);
  ASSERT_GT(long_line.size(), 10'000'000u);

  const RunResult got = run_on("long_line", long_line);
  const RunResult expected = run_on("long_line_base", data);
  ASSERT_EQ(expected.outcome.exit_status, 0);
  expect_same_run(got, expected);
  EXPECT_TRUE(got.data == long_line) << "the input data file was changed";
}

TEST(FaultInjection, OfOneHundredThousandLinesOnlyTheFirst512SamplesAreRead) {
  // A dip at sample 300 among the first 512, and another one, deeper, beyond them.
  std::string all, first_512;
  for (int i = 1; i <= 100'000; ++i) {
    const long long k = i;
    const long long d =
        i <= 512 ? (k - 300) * (k - 300) : (k - 50'000) * (k - 50'000) / 1000 - 99'999;
    char line[64];
    std::snprintf(line, sizeof line, "%d.5 %lld\n", i, d);
    all += line;
    if (i <= 512) first_512 += line;
  }

  const RunResult got = run_on("many_lines", all);
  const RunResult expected = run_on("many_lines_base", first_512);
  ASSERT_EQ(expected.outcome.exit_status, 0);
  expect_same_run(got, expected);
  EXPECT_NE(got.outcome.stdout_text.find("To=       300."), std::string::npos)
      << got.outcome.stdout_text;
  EXPECT_TRUE(got.data == all) << "the input data file was changed";
}

}  // namespace
