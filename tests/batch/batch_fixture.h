// quer4-batch as a test runs it: its rows, its data files and a fresh
// directory for each test.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "run_process.h"

namespace batch_test {

inline ProcessRun batch(std::vector<std::string> args, const fs::path& dir,
                        const fs::path& stdin_file = "/dev/null",
                        const std::function<void()>& setup = {}) {
  args.insert(args.begin(), QUER4_BATCH);
  return run(args, dir, stdin_file, setup);
}

// The fields of the result lines (TSV), header left out.
inline std::vector<std::vector<std::string>> rows(const ProcessRun& r) {
  std::vector<std::vector<std::string>> out;
  const std::vector<std::string> lines = lines_of(r.out);
  for (std::size_t i = 1; i < lines.size(); ++i) out.push_back(split(lines[i], '\t'));
  return out;
}

// A dip of n samples from start to start + 1, centred at centre, with a
// little deterministic noise.
inline std::string dip_text(int n, double start, double centre = 0.5) {
  std::string text;
  char buf[96];
  for (int i = 0; i < n; ++i) {
    const double x = double(i) / (n - 1);
    std::snprintf(
        buf, sizeof buf, "%.5f %.6f\n", start + x,
        3.0 - std::exp(-0.5 * std::pow((x - centre) / 0.1, 2)) + 0.02 * std::sin(7.0 * i));
    text += buf;
  }
  return text;
}

class BatchProgram : public testing::Test {
 protected:
  TempDir tmp_{"quer4_batch_program"};
  const fs::path& dir() const { return tmp_.path(); }
  fs::path file(const std::string& name, const std::string& text) {
    write_file(dir() / name, text);
    return dir() / name;
  }
};

// Runs quer4-batch with standard error on a terminal (standard output to a file).
inline std::string terminal_stderr(const std::vector<std::string>& args, const fs::path& dir) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    const int out = open((dir / "out.csv").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, 1) < 0 || chdir(dir.c_str()) != 0) _exit(127);
    std::vector<std::string> text{QUER4_BATCH};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string seen;
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
    seen.append(buf, static_cast<std::size_t>(n));
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return seen;
}

}  // namespace batch_test
