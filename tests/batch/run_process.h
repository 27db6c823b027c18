// Runs a program: arguments, a directory, standard input from a file, and
// standard output and error captured.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../file_bytes.h"

namespace batch_test {

namespace fs = std::filesystem;

using file_bytes::read_file;
using file_bytes::write_file;

struct ProcessRun {
  int exit_status = -1;  // 128 + signal number when killed by a signal
  std::string out, err;
};

// A fresh directory under the system's temporary one, removed at the end.
class TempDir {
 public:
  explicit TempDir(const std::string& name)
      : path_(fs::temp_directory_path() / (name + "_" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A program started with standard input from a file, standard output and
// error into files of dir (so that neither can block the other), dir as its
// working directory, and an alarm that ends it should it ever hang.  setup
// runs in the child just before the program starts, to change any of that.
class Child {
 public:
  static constexpr unsigned alarm_seconds = 120;

  Child(const std::vector<std::string>& args, const fs::path& dir,
        const fs::path& stdin_file = "/dev/null", const std::function<void()>& setup = {})
      : out_file_(dir / ".run_stdout"), err_file_(dir / ".run_stderr") {
    std::vector<std::string> text = args;
    std::vector<char*> argv;
    for (auto& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int in = open(stdin_file.c_str(), O_RDONLY);
      const int out = open(out_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
          chdir(dir.c_str()) != 0) {
        _exit(127);
      }
      if (setup) setup();
      alarm(alarm_seconds);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  const fs::path& out_file() const { return out_file_; }

  // Waits for the end; the output files are read and removed.
  ProcessRun wait() {
    ProcessRun r;
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
      r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    waited_ = true;
    r.out = read_file(out_file_);
    r.err = read_file(err_file_);
    fs::remove(out_file_);
    fs::remove(err_file_);
    return r;
  }

 private:
  fs::path out_file_, err_file_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

inline ProcessRun run(const std::vector<std::string>& args, const fs::path& dir,
                      const fs::path& stdin_file = "/dev/null",
                      const std::function<void()>& setup = {}) {
  return Child(args, dir, stdin_file, setup).wait();
}

// The fields of a TSV line (no escapes are expected in the tests' names).
inline std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep)) fields.push_back(field);
  if (!line.empty() && line.back() == sep) fields.emplace_back();
  return fields;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace batch_test
