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
//
// Adding a case is adding a folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
extern char** environ;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = read_file(e.path());
  }
  return files;
}

struct Outcome {
  int exit_status = -1;
  std::string stdout_text;
};

// Runs the program in dir with the given stdin file and arguments.
Outcome run_program(const fs::path& dir, const fs::path& stdin_file,
                    const std::vector<std::string>& args) {
  const fs::path out_file = dir.parent_path() / "stdout";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdin_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<std::string> argv_text{QUER4_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Outcome outcome;
  if (posix_spawn(&pid, QUER4_BINARY, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  outcome.stdout_text = read_file(out_file);
  return outcome;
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
  const fs::path tmp = fs::temp_directory_path() / ("quer4_e2e_" + GetParam() + "_" +
                                                    std::to_string(getpid()));
  fs::remove_all(tmp);
  const fs::path work = tmp / "w";
  fs::create_directories(work);
  if (fs::exists(case_dir / "input")) {
    fs::copy(case_dir / "input", work, fs::copy_options::recursive);
  }
  auto expected_files = snapshot(work);

  const Outcome outcome =
      run_program(work, case_dir / "stdin", read_args(case_dir / "args"));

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
                           std::replace_if(n.begin(), n.end(), [](char c) { return !isalnum(c); }, '_');
                           return n;
                         });

}  // namespace
