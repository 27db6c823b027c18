// Times whole processes: run_timer RUNS ANSWERS PROGRAM...
//
// Starts each program RUNS times (after 20 untimed runs), taking turns so
// that a change of machine load touches all alike, with standard input from
// the file ANSWERS and standard output to /dev/null, and prints the median
// wall time from start to reaped exit of each, in microseconds.  A run that
// does not end with status 0 ends the timing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

extern char** environ;

namespace {

double now_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Wall time of one run, or a negative value when it failed.
double timed_run(char* program, const char* answers) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, answers, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {program, nullptr};
  const double start = now_us();
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0 ||
      waitpid(pid, &status, 0) != pid) {
    status = -1;
  }
  const double elapsed = now_us() - start;
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::atoi(argv[1]) < 1) {
    std::fprintf(stderr, "usage: run_timer RUNS ANSWERS PROGRAM...\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const char* answers = argv[2];
  const int n_programs = argc - 3;
  std::vector<std::vector<double>> times(static_cast<std::size_t>(n_programs));
  for (int r = -20; r < runs; ++r) {
    for (int p = 0; p < n_programs; ++p) {
      const double t = timed_run(argv[3 + p], answers);
      if (t < 0) {
        std::fprintf(stderr, "run_timer: %s failed\n", argv[3 + p]);
        return 1;
      }
      if (r >= 0) times[static_cast<std::size_t>(p)].push_back(t);
    }
  }
  for (int p = 0; p < n_programs; ++p) {
    std::vector<double>& t = times[static_cast<std::size_t>(p)];
    std::sort(t.begin(), t.end());
    const std::size_t m = t.size() / 2;
    const double median = t.size() % 2 ? t[m] : (t[m - 1] + t[m]) / 2;
    std::printf("%.1f %s\n", median, argv[3 + p]);
  }
}
