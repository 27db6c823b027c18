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
// and, optionally, for the ways a run can be started or disturbed:
//   links           lines "hard TARGET NAME" or "symbolic TARGET NAME": links
//                   made in the directory before the run
//   feed/           each file becomes a FIFO of that name in the directory,
//                   written with the file's bytes by a writer of its own
//   feed-after      a console text: the FIFOs get their writers only once
//                   the console has shown it
//   locked          names of files the harness holds with an exclusive flock
//                   during the run, as another run writing them would
//   process         lines "stderr-closed" (the program starts with descriptor
//                   2 closed) or "stdout-reader-gone" (standard output is a
//                   pipe whose reader has gone)
//   seam            NAME=value lines: the run is made by the program's build
//                   with open_seam.cpp, which acts between its system calls
//   expect/stderr   standard error, byte for byte (otherwise it is discarded)
//
// Every run is killed after a time limit (and then fails): a run that hangs
// fails its case instead of the whole suite.  Adding a case is adding a folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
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
    if (e.is_regular_file())
      files[e.path().lexically_relative(root).string()] = read_file(e.path());
  }
  return files;
}

// The lines of an optional file.
std::vector<std::string> read_lines(const fs::path& file) {
  std::vector<std::string> lines;
  if (!fs::exists(file)) return lines;
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void make_links(const fs::path& case_dir, const fs::path& work) {
  for (const std::string& line : read_lines(case_dir / "links")) {
    std::istringstream words(line);
    std::string kind, target, name;
    words >> kind >> target >> name;
    ASSERT_TRUE(kind == "hard" || kind == "symbolic") << "links: " << line;
    if (kind == "hard") {
      fs::create_hard_link(work / target, work / name);
    } else {
      fs::create_symlink(target, work / name);
    }
  }
}

// The setup of the run, from the case's optional files.
e2e::RunSetup run_setup(const fs::path& case_dir, const fs::path& work, const fs::path& tmp) {
  e2e::RunSetup setup;
  setup.args = read_lines(case_dir / "args");
  if (fs::exists(case_dir / "limits")) {
    setup.file_size_limit = std::stol(read_file(case_dir / "limits"));
  }
  if (fs::exists(case_dir / "feed")) {
    for (const auto& e : fs::directory_iterator(case_dir / "feed")) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(mkfifo((work / name).c_str(), 0666), 0) << name;
      setup.feeds.emplace_back(name, read_file(e.path()));
    }
  }
  if (fs::exists(case_dir / "feed-after")) setup.feed_after = read_file(case_dir / "feed-after");
  for (const std::string& line : read_lines(case_dir / "process")) {
    EXPECT_TRUE(line == "stderr-closed" || line == "stdout-reader-gone") << "process: " << line;
    setup.stderr_closed |= line == "stderr-closed";
    setup.stdout_reader_gone |= line == "stdout-reader-gone";
  }
  if (fs::exists(case_dir / "seam")) {
    setup.binary = QUER4_SEAM_BINARY;
    setup.environment = read_lines(case_dir / "seam");
  }
  if (fs::exists(case_dir / "expect" / "stderr")) setup.stderr_file = tmp / "stderr";
  return setup;
}

// Holds the files named in the case's locked file while it lives.
class Locks {
 public:
  Locks(const fs::path& case_dir, const fs::path& work) {
    for (const std::string& name : read_lines(case_dir / "locked")) {
      const int fd = open((work / name).c_str(), O_RDONLY | O_CLOEXEC);
      EXPECT_GE(fd, 0) << name;
      EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << name;
      fds_.push_back(fd);
    }
  }
  ~Locks() {
    for (const int fd : fds_) close(fd);
  }

 private:
  std::vector<int> fds_;
};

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
  make_links(case_dir, work);
  auto expected_files = snapshot(work);

  const e2e::RunSetup setup = run_setup(case_dir, work, tmp);
  e2e::Outcome outcome;
  {
    const Locks locks(case_dir, work);
    outcome = e2e::run_program_as(work, case_dir / "stdin", setup);
  }

  EXPECT_FALSE(outcome.timed_out) << "killed after " << setup.time_limit_seconds << " s";
  EXPECT_EQ(outcome.stdout_text, read_file(case_dir / "expect" / "stdout"));
  EXPECT_EQ(outcome.exit_status, std::stoi(read_file(case_dir / "expect" / "exit")));
  if (!setup.stderr_file.empty()) {
    EXPECT_EQ(read_file(setup.stderr_file), read_file(case_dir / "expect" / "stderr"));
  }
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
