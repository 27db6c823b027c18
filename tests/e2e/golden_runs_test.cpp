// End-to-end golden runs: each folder under cases/ is one whole run of the
// real program.
//
//   input/          copied into a fresh directory where the program runs
//   stdin           the typed answers
//   args            command-line arguments, one a line (optional)
//   expect/stdout   the console, byte for byte
//   expect/exit     the exit status
//   expect/files/   the final bytes of every file the run creates or changes;
//                   any other new or changed file fails the case
//   limits          a file size limit in bytes (optional): RLIMIT_FSIZE is set
//                   to it in the child before exec, so that a write beyond it
//                   fails with EFBIG (the console is a pipe, not limited)
//
// Adding a case is adding a folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace fs = std::filesystem;

namespace {

using e2e::read_file;

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = read_file(e.path());
  }
  return files;
}

std::vector<std::string> read_args(const fs::path& file) {
  std::vector<std::string> args;
  if (!fs::exists(file)) return args;
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);) args.push_back(line);
  return args;
}

class GoldenRun : public testing::TestWithParam<std::string> {};

TEST_P(GoldenRun, MatchesConsoleFilesAndExitStatus) {
  const fs::path cases_dir = QUER4_CASES;
  const fs::path case_dir = cases_dir / GetParam();
  const fs::path tmp =
      fs::temp_directory_path() / ("quer4_e2e_" + GetParam() + "_" + std::to_string(getpid()));
  fs::remove_all(tmp);
  const fs::path work = tmp / "w";
  fs::create_directories(work);
  if (fs::exists(case_dir / "input")) {
    fs::copy(case_dir / "input", work, fs::copy_options::recursive);
  }
  auto expected_files = snapshot(work);

  const long limit =
      fs::exists(case_dir / "limits") ? std::stol(read_file(case_dir / "limits")) : 0;
  const e2e::Outcome outcome =
      e2e::run_program(work, case_dir / "stdin", read_args(case_dir / "args"), limit);

  EXPECT_EQ(outcome.stdout_text, read_file(case_dir / "expect" / "stdout"));
  EXPECT_EQ(outcome.exit_status, std::stoi(read_file(case_dir / "expect" / "exit")));
  for (auto& [name, bytes] : snapshot(case_dir / "expect" / "files")) expected_files[name] = bytes;
  const auto actual_files = snapshot(work);
  for (const auto& [name, bytes] : expected_files) {
    auto it = actual_files.find(name);
    if (it == actual_files.end()) {
      ADD_FAILURE() << "missing file " << name;
    } else {
      EXPECT_EQ(it->second, bytes) << "file " << name;
    }
  }
  for (const auto& [name, bytes] : actual_files) {
    EXPECT_TRUE(expected_files.count(name)) << "unexpected file " << name;
  }
  fs::remove_all(tmp);
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(QUER4_CASES)) {
    if (e.is_directory()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenRun, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           std::replace_if(
                               n.begin(), n.end(), [](char c) { return !isalnum(c); }, '_');
                           return n;
                         });

}  // namespace
