// Times whole processes: run_timer RUNS -i ANSWERS PROGRAM... [-i ANSWERS PROGRAM...]
//
// Starts each program RUNS times (after 20 untimed runs), taking turns so
// that a change of machine load touches all alike, with standard input from
// the answers file named before it (-i) and standard output to /dev/null,
// and prints the median wall time from start to reaped exit of each, in
// microseconds, one line "MEDIAN PROGRAM < ANSWERS" per program, in the order
// given.  A run that does not end with status 0 ends the timing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

extern char** environ;

namespace {

struct Command {
  char* program;
  const char* answers;
  std::vector<double> times;
};

double now_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Wall time of one run, or a negative value when it failed.
double timed_run(const Command& c) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, c.answers, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {c.program, nullptr};
  const double start = now_us();
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, c.program, &actions, nullptr, argv, environ) != 0 ||
      waitpid(pid, &status, 0) != pid) {
    status = -1;
  }
  const double elapsed = now_us() - start;
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 0;
  std::vector<Command> commands;
  const char* answers = nullptr;
  for (int a = 2; a < argc; ++a) {
    if (std::strcmp(argv[a], "-i") == 0 && a + 1 < argc) {
      answers = argv[++a];
    } else if (answers != nullptr) {
      commands.push_back({argv[a], answers, {}});
    } else {
      commands.clear();
      break;
    }
  }
  if (runs < 1 || commands.empty()) {
    std::fprintf(stderr, "usage: run_timer RUNS -i ANSWERS PROGRAM... [-i ANSWERS PROGRAM...]\n");
    return 2;
  }
  for (int r = -20; r < runs; ++r) {
    for (Command& c : commands) {
      const double t = timed_run(c);
      if (t < 0) {
        std::fprintf(stderr, "run_timer: %s < %s failed\n", c.program, c.answers);
        return 1;
      }
      if (r >= 0) c.times.push_back(t);
    }
  }
  for (Command& c : commands) {
    std::vector<double>& t = c.times;
    std::sort(t.begin(), t.end());
    const std::size_t m = t.size() / 2;
    const double median = t.size() % 2 ? t[m] : (t[m - 1] + t[m]) / 2;
    std::printf("%.1f %s < %s\n", median, c.program, c.answers);
  }
}
