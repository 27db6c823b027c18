// Runs the real program in a directory, as a user would: answers typed on
// standard input, the console captured, the exit status returned.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

struct Outcome {
  int exit_status = -1;  // 128 + signal number when killed by a signal
  std::string stdout_text;
};

// Runs the program in dir with stdin_file as standard input and the given
// arguments; standard output is read through a pipe (so that a file size
// limit applies to the program's files only), standard error is discarded.
// file_size_limit > 0 sets RLIMIT_FSIZE, in bytes, in the child before exec.
inline Outcome run_program(const fs::path& dir, const fs::path& stdin_file,
                           const std::vector<std::string>& args, long file_size_limit = 0) {
  std::vector<std::string> argv_text{QUER4_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  Outcome outcome;
  int out[2];
  if (pipe(out) != 0) return outcome;
  const pid_t pid = fork();
  if (pid == 0) {  // the child: only async-signal-safe calls until exec
    const int in = open(stdin_file.c_str(), O_RDONLY);
    const int null = open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(null, 2) < 0 ||
        chdir(dir.c_str()) != 0) {
      _exit(127);
    }
    close(out[0]);
    close(out[1]);
    if (file_size_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(file_size_limit),
                         static_cast<rlim_t>(file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    execv(QUER4_BINARY, argv.data());
    _exit(127);
  }
  close(out[1]);
  char buf[65536];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
    if (n > 0) {
      outcome.stdout_text.append(buf, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return outcome;
}

}  // namespace e2e
