// Runs the real program in a directory, as a user would: answers typed on
// standard input, the console captured, the exit status returned.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../file_bytes.h"

namespace e2e {

namespace fs = std::filesystem;

using file_bytes::read_file;
using file_bytes::write_file;

// How a run is started, beyond its directory and its standard input.
struct RunSetup {
  std::vector<std::string> args;
  std::string binary = QUER4_BINARY;
  std::vector<std::string> environment;  // NAME=value, added to the program's
  long file_size_limit = 0;         // > 0: RLIMIT_FSIZE, in bytes, set in the child before exec
  bool stderr_closed = false;       // the program starts with descriptor 2 closed
  bool stdout_reader_gone = false;  // standard output is a pipe whose reader has gone
  fs::path stderr_file;             // standard error goes there (else to /dev/null)
  // FIFOs of the directory, each fed with its bytes by a writer of its own,
  // started once the console has shown feed_after (at once when it is empty).
  std::vector<std::pair<std::string, std::string>> feeds;
  std::string feed_after;
  int time_limit_seconds = 20;  // the run is killed then
};

struct Outcome {
  int exit_status = -1;  // 128 + signal number when killed by a signal
  bool timed_out = false;
  std::string stdout_text;
};

namespace detail {

inline double now_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A process that opens the FIFO for writing (waiting for its reader) and
// writes the bytes.
inline pid_t start_feeder(const fs::path& fifo, const std::string& bytes) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int fd = open(fifo.c_str(), O_WRONLY);
  for (std::size_t done = 0; fd >= 0 && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) _exit(1);
    done += static_cast<std::size_t>(n);
  }
  _exit(0);
}

}  // namespace detail

// Runs the program in dir with stdin_file as standard input.  Standard output
// is read through a pipe (so that a file size limit applies to the program's
// files only).
inline Outcome run_program_as(const fs::path& dir, const fs::path& stdin_file,
                              const RunSetup& setup) {
  std::vector<std::string> argv_text{setup.binary};
  argv_text.insert(argv_text.end(), setup.args.begin(), setup.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.insert(env_text.end(), setup.environment.begin(), setup.environment.end());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string err_path = setup.stderr_file.empty() ? "/dev/null" : setup.stderr_file.string();

  Outcome outcome;
  int out[2];
  if (pipe(out) != 0) return outcome;
  if (setup.stdout_reader_gone) {
    close(out[0]);  // before the program starts: its first console write fails
    out[0] = -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {  // the child: only async-signal-safe calls until exec
    const int in = open(stdin_file.c_str(), O_RDONLY);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err, 2) < 0 ||
        chdir(dir.c_str()) != 0) {
      _exit(127);
    }
    close(in);
    close(err);
    if (out[0] >= 0) close(out[0]);
    close(out[1]);
    if (setup.stderr_closed) close(2);
    if (setup.file_size_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(setup.file_size_limit),
                         static_cast<rlim_t>(setup.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    execve(setup.binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);

  const double deadline = detail::now_seconds() + setup.time_limit_seconds;
  std::vector<pid_t> feeders;
  bool fed = false;
  const auto feed_when_shown = [&] {
    if (fed || outcome.stdout_text.find(setup.feed_after) == std::string::npos) return;
    fed = true;
    for (const auto& [name, bytes] : setup.feeds) {
      feeders.push_back(detail::start_feeder(dir / name, bytes));
    }
  };
  feed_when_shown();
  int status = 0;
  bool exited = false;
  while (!exited) {
    const double left = deadline - detail::now_seconds();
    if (left <= 0) {
      kill(pid, SIGKILL);
      outcome.timed_out = true;
      break;
    }
    if (out[0] >= 0) {  // the console, until its end
      pollfd p{out[0], POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
      if (ready <= 0) continue;
      char buf[65536];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n > 0) {
        outcome.stdout_text.append(buf, static_cast<std::size_t>(n));
        feed_when_shown();
      } else if (n == 0 || errno != EINTR) {
        close(out[0]);
        out[0] = -1;
      }
      continue;
    }
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      exited = true;
    } else {
      usleep(2000);
    }
  }
  if (out[0] >= 0) close(out[0]);
  if (!exited) exited = waitpid(pid, &status, 0) == pid;
  for (const pid_t f : feeders) {  // a FIFO never opened leaves its writer waiting
    kill(f, SIGKILL);
    waitpid(f, nullptr, 0);
  }
  if (exited && !outcome.timed_out) {
    outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return outcome;
}

inline Outcome run_program(const fs::path& dir, const fs::path& stdin_file,
                           const std::vector<std::string>& args, long file_size_limit = 0) {
  RunSetup setup;
  setup.args = args;
  setup.file_size_limit = file_size_limit;
  return run_program_as(dir, stdin_file, setup);
}

}  // namespace e2e
