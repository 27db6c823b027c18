// quer4-batch under attack: outputs aimed at its inputs, closed standard
// descriptors, standard input named twice, signals, FIFOs, threads that
// cannot be made, names that would drive the terminal and a reader that has
// gone.  Each holds whatever the run's files are.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "batch_fixture.h"

namespace {

using namespace batch_test;

// The files whose names start with a point: temporary files left behind.
std::vector<std::string> hidden_files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with('.')) names.push_back(e.path().filename());
  }
  return names;
}

// A pipe; the test keeps one end (or both) open.
struct Pipe {
  int read_end = -1, write_end = -1;
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) read_end = fds[0], write_end = fds[1];
  }
  ~Pipe() { close_both(); }
  void close_both() {
    for (int* fd : {&read_end, &write_end}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }
};

TEST_F(BatchProgram, StandardOutputOrOutputFileThatIsAnInputIsRefused) {
  const std::string a = dip_text(60, 0), b = dip_text(70, 0, 0.4);
  file("a.dat", a);
  file("b.dat", b);
  fs::create_symlink("b.dat", dir() / "link.dat");
  fs::create_hard_link(dir() / "b.dat", dir() / "hard.dat");
  const std::string list = "a.dat\nb.dat\n";
  file("list", list);
  fs::create_hard_link(dir() / "list", dir() / "hard.list");
  fs::create_symlink("p.png", dir() / "to-p.png");  // to nothing
  const struct {
    std::vector<std::string> args;
    const char* stdin_file;
    const char* stdout_file;  // opened for reading and writing, not emptied; "": the default
    const char* message;
  } cases[] = {
      {{"a.dat", "b.dat"}, "/dev/null", "b.dat", "standard output is the data file 'b.dat'"},
      {{"a.dat", "b.dat"}, "/dev/null", "link.dat", "standard output is the data file 'b.dat'"},
      {{"a.dat", "hard.dat"}, "/dev/null", "b.dat", "standard output is the data file 'hard.dat'"},
      {{"a.dat", "-"}, "b.dat", "b.dat", "standard output is the data file '-'"},
      {{"-o", "b.dat", "a.dat", "b.dat"},
       "/dev/null",
       "",
       "--output 'b.dat' is the data file 'b.dat'"},
      {{"-o", "link.dat", "b.dat"},
       "/dev/null",
       "",
       "--output 'link.dat' is the data file 'b.dat'"},
      {{"-o", "hard.dat", "a.dat", "b.dat"},
       "/dev/null",
       "",
       "--output 'hard.dat' is the data file 'b.dat'"},
      // A list of names is an input of the run as well.
      {{"--files-from", "list", "-o", "hard.list"},
       "/dev/null",
       "",
       "--output 'hard.list' is the list of names --files-from 'list'"},
      {{"--files-from", "-", "-o", "list"},
       "list",
       "",
       "--output 'list' is the list of names --files-from '-'"},
      {{"--files-from", "hard.list"},
       "/dev/null",
       "list",
       "standard output is the list of names --files-from 'hard.list'"},
      // The picture of the O-C diagram is an output too.
      {{"--ephemeris", "0,1", "--plot", "link.dat", "a.dat", "b.dat"},
       "/dev/null",
       "",
       "--plot 'link.dat' is the data file 'b.dat'"},
      {{"--ephemeris", "0,1", "--plot", "hard.list", "--files-from", "list"},
       "/dev/null",
       "",
       "--plot 'hard.list' is the list of names --files-from 'list'"},
      {{"--ephemeris", "0,1", "--plot", "o.png", "-o", "o.png", "a.dat"},
       "/dev/null",
       "",
       "--plot 'o.png' is where the results go (--output 'o.png')"},
      {{"--ephemeris", "0,1", "--plot", "p.png", "-o", "to-p.png", "a.dat"},
       "/dev/null",
       "",
       "--plot 'p.png' is where the results go (--output 'to-p.png')"},
      {{"--ephemeris", "0,1", "--plot", "list", "a.dat"},
       "/dev/null",
       "list",
       "--plot 'list' is where the results go (standard output)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const fs::path out = dir() / c.stdout_file;
    const bool own_stdout = *c.stdout_file != '\0';
    const ProcessRun r = batch(c.args, dir(), dir() / c.stdin_file, [&] {
      if (!own_stdout) return;
      const int fd = open(out.c_str(), O_RDWR);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
    });
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(lines_of(r.err).at(0), std::string("quer4-batch: ") + c.message);
    EXPECT_EQ(read_file(dir() / "a.dat"), a);
    EXPECT_EQ(read_file(dir() / "b.dat"), b);
    EXPECT_EQ(read_file(dir() / "list"), list);
    EXPECT_TRUE(fs::is_symlink(dir() / "link.dat"));
  }
}

TEST_F(BatchProgram, AnOutputFileNamedByALinkIsWrittenWhereTheLinkLeads) {
  file("a.dat", dip_text(60, 0));
  const std::string expected = batch({"--format", "tsv", "a.dat"}, dir()).out;
  fs::create_symlink("res.tsv", dir() / "link.tsv");           // to nothing yet
  fs::create_symlink("link.tsv", dir() / "link-to-link.tsv");  // a chain of two
  for (const char* name : {"link.tsv", "link-to-link.tsv"}) {
    SCOPED_TRACE(name);
    fs::remove(dir() / "res.tsv");
    ASSERT_EQ(batch({"--format", "tsv", "-o", name, "a.dat"}, dir()).exit_status, 0);
    EXPECT_EQ(read_file(dir() / "res.tsv"), expected);
    EXPECT_TRUE(fs::is_symlink(dir() / "link.tsv"));
    EXPECT_TRUE(fs::is_symlink(dir() / name));
  }
  // Standard output by the name of its descriptor: written there, as
  // standard output is (appended to, here), with no file put beside the name.
  file("out.tsv", "before\n");
  const ProcessRun r =
      batch({"--format", "tsv", "-o", "/proc/self/fd/1", "a.dat"}, dir(), "/dev/null", [&] {
        const int fd = open((dir() / "out.tsv").c_str(), O_WRONLY | O_APPEND);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
      });
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(dir() / "out.tsv"), "before\n" + expected);
  EXPECT_TRUE(hidden_files(dir()).empty());
}

TEST_F(BatchProgram, AFileThatMayNotBeWrittenIsNotReplaced) {
  // Renaming onto a file needs only its directory's permission: a read-only
  // -o file or signal file in a directory anyone may write must still stay.
  // Run as another user when the tests run as root, who may write anything.
  file("a.dat", dip_text(60, 0));
  file("res.csv", "kept\n");
  fs::create_directories(dir() / "sig");
  file("sig/a.sig", "kept\n");
  for (const char* d : {"", "sig"}) fs::permissions(dir() / d, fs::perms::all);
  for (const char* f : {"res.csv", "sig/a.sig"}) {
    fs::permissions(dir() / f,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  const auto as_another_user = [] {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(127);
    }
  };
  if (batch({"--version"}, dir(), "/dev/null", as_another_user).exit_status != 0) {
    GTEST_SKIP() << "the program cannot run as another user from this build directory";
  }
  const ProcessRun output = batch({"-o", "res.csv", "a.dat"}, dir(), "/dev/null", as_another_user);
  EXPECT_EQ(output.exit_status, 1);
  EXPECT_EQ(lines_of(output.err).at(0),
            "quer4-batch: cannot write --output 'res.csv': Permission denied");
  const ProcessRun signal = batch({"--format", "tsv", "--signal-dir", "sig", "a.dat"}, dir(),
                                  "/dev/null", as_another_user);
  EXPECT_EQ(signal.exit_status, 1);
  EXPECT_EQ(rows(signal).at(0).at(3), "Protected file error writing sig/a.sig: Permission denied");
  EXPECT_EQ(read_file(dir() / "res.csv"), "kept\n");
  EXPECT_EQ(read_file(dir() / "sig" / "a.sig"), "kept\n");
  EXPECT_EQ(hidden_files(dir()), std::vector<std::string>{});
  EXPECT_EQ(hidden_files(dir() / "sig"), std::vector<std::string>{});
}

TEST_F(BatchProgram, ASignalFileNeverReplacesAnInputNorGoesThroughALink) {
  const std::string a = dip_text(60, 0), b = dip_text(70, 0, 0.4);
  const std::string in_use = "file_in_use\t1062\tFile in use error writing sig/";
  const std::string protected_file = "protected_file\t1035\tProtected file error writing sig/";
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* stdin_file;
    std::function<void(const fs::path& d)> setup;
    std::size_t row;       // the row that fails
    std::string expected;  // its status, code and message
  } cases[] = {
      {"an input in DIR named as its own signal file",
       {"a.dat", "sig/x.sig"},
       "/dev/null",
       [&](const fs::path& d) { write_file(d / "sig/x.sig", b); },
       1,
       in_use + "x.sig: an input of this run"},
      {"standard input's file as stdin.sig",
       {"-"},
       "sig/stdin.sig",
       [&](const fs::path& d) { write_file(d / "sig/stdin.sig", b); },
       0,
       in_use + "stdin.sig: an input of this run"},
      {"a link in DIR to another input",
       {"a.dat", "b.dat"},
       "/dev/null",
       [](const fs::path& d) { fs::create_symlink("../b.dat", d / "sig/a.sig"); },
       0,
       in_use + "a.sig: a link to an input of this run"},
      {"a hard link in DIR to another input",
       {"a.dat", "b.dat"},
       "/dev/null",
       [](const fs::path& d) { fs::create_hard_link(d / "b.dat", d / "sig/a.sig"); },
       0,
       in_use + "a.sig: an input of this run"},
      {"a link out of DIR",
       {"a.dat", "b.dat"},
       "/dev/null",
       [](const fs::path& d) { fs::create_symlink("../other.txt", d / "sig/a.sig"); },
       0,
       protected_file + "a.sig: a symbolic link"},
      {"a link to a device",
       {"a.dat", "b.dat"},
       "/dev/null",
       [](const fs::path& d) { fs::create_symlink("/dev/full", d / "sig/a.sig"); },
       0,
       protected_file + "a.sig: a symbolic link"},
      {"a FIFO without a reader",
       {"a.dat", "b.dat"},
       "/dev/null",
       [](const fs::path& d) { mkfifo((d / "sig/a.sig").c_str(), 0644); },
       0,
       protected_file + "a.sig: not a regular file"},
      {"a directory",
       {"a.dat", "b.dat"},
       "/dev/null",
       [](const fs::path& d) { fs::create_directory(d / "sig/a.sig"); },
       0,
       protected_file + "a.sig: a directory"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path d = dir() / ("case" + std::to_string(n++));
    fs::create_directories(d / "sig");
    write_file(d / "a.dat", a);
    write_file(d / "b.dat", b);
    write_file(d / "other.txt", "not to be touched\n");
    c.setup(d);
    std::vector<std::string> args{"--format", "tsv", "--signal-dir", "sig"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessRun r = batch(args, d, d / c.stdin_file);
    EXPECT_EQ(r.exit_status, 1);
    const auto got = rows(r);
    ASSERT_EQ(got.size(), c.args.size()) << r.out << r.err;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::string outcome = got[i][1] + "\t" + got[i][2] + "\t" + got[i][3];
      EXPECT_EQ(outcome, i == c.row ? c.expected : "ok\t0\t") << i;
    }
    // No input and nothing a link leads to has changed; the other row is its
    // own file's (b.dat's To is 0.4-ish, a.dat's 0.5-ish).
    EXPECT_EQ(read_file(d / "a.dat"), a);
    EXPECT_EQ(read_file(d / "b.dat"), b);
    EXPECT_EQ(read_file(d / "other.txt"), "not to be touched\n");
    if (c.args.size() == 2 && c.args[1] == "b.dat") {
      EXPECT_EQ(got[1][8], rows(batch({"--format", "tsv", "b.dat"}, d)).at(0).at(8));
    }
    EXPECT_EQ(hidden_files(d / "sig"), std::vector<std::string>{});
  }
  // Nor the file that receives the results.
  fs::create_directories(dir() / "sig");
  file("a.dat", a);
  write_file(dir() / "sig" / "a.sig", "");
  const fs::path results = dir() / "sig" / "a.sig";
  const ProcessRun r =
      batch({"--format", "tsv", "--signal-dir", "sig", "a.dat"}, dir(), "/dev/null", [&] {
        const int fd = open(results.c_str(), O_WRONLY);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
      });
  EXPECT_EQ(r.exit_status, 1);
  const auto got = split(lines_of(read_file(results)).at(1), '\t');
  EXPECT_EQ(got.at(1) + "\t" + got.at(2) + "\t" + got.at(3),
            in_use + "a.sig: the results of this run");
}

TEST_F(BatchProgram, ClosedStandardDescriptorsNeverReceiveAFile) {
  file("a.dat", dip_text(60, 0));
  file("b.dat", dip_text(70, 0, 0.4));
  fs::create_directories(dir() / "ref");
  ASSERT_EQ(batch({"--signal-dir", "ref", "a.dat", "b.dat"}, dir()).exit_status, 0);
  const std::vector<std::vector<int>> closed_sets = {{1}, {0, 1}, {1, 2}, {0, 1, 2}, {2}};
  for (const auto& closed : closed_sets) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    fs::remove_all(dir() / "sig");
    fs::create_directories(dir() / "sig");
    const ProcessRun r = batch({"--signal-dir", "sig", "a.dat", "b.dat"}, dir(), "/dev/null", [&] {
      for (const int fd : closed) close(fd);
    });
    EXPECT_EQ(r.exit_status, 0);
    for (const char* sig : {"a.sig", "b.sig"}) {
      EXPECT_EQ(read_file(dir() / "sig" / sig), read_file(dir() / "ref" / sig)) << sig;
    }
  }
}

TEST_F(BatchProgram, StandardInputIsReadOnlyOnce) {
  file("a.dat", dip_text(60, 0));
  write_file(dir() / "list", "a.dat\n-\n");
  const std::vector<std::vector<std::string>> cases = {
      {"-", "-"},
      {"-", "a.dat", "-"},
      {"--files-from", "-", "-"},
      {"--files-from", "-", "--files-from", "-"},
      {"--files-from", "list", "-"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessRun r = batch(args, dir(), dir() / "a.dat");
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines_of(r.err).at(0),
              "quer4-batch: standard input can be read only once: - named twice (as a data "
              "file or as --files-from -)");
  }
  // Once is a data file like any other.
  const ProcessRun once = batch({"--files-from", "list"}, dir(), dir() / "a.dat");
  EXPECT_EQ(once.exit_status, 0);
  const auto lines = lines_of(once.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].substr(lines[1].find(',')), lines[2].substr(lines[2].find(',')));
}

TEST_F(BatchProgram, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  file("a.dat", dip_text(60, 0));
  ASSERT_EQ(mkfifo((dir() / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir() / "held").c_str(), 0644), 0);
  const int writer = open((dir() / "held").c_str(), O_RDWR);  // a writer that never writes
  ASSERT_GE(writer, 0);
  Pipe pipe;  // standard input: a pipe that never ends; /dev/stdin leads to it
  const std::vector<std::string> refused = {"fifo", "held", "/dev/zero", "/dev/stdin"};
  std::vector<std::string> args{"--format", "tsv", "a.dat"};
  args.insert(args.end(), refused.begin(), refused.end());
  const ProcessRun r = batch(args, dir(), "/dev/null", [&] {
    if (dup2(pipe.read_end, 0) < 0) _exit(127);
  });
  close(writer);
  EXPECT_EQ(r.exit_status, 1);
  const auto got = rows(r);
  ASSERT_EQ(got.size(), 1 + refused.size());
  EXPECT_EQ(got[0][1], "ok");
  for (std::size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE(refused[i]);
    EXPECT_EQ(got[i + 1][0], refused[i]);
    EXPECT_EQ(got[i + 1][1] + "\t" + got[i + 1][2] + "\t" + got[i + 1][3],
              "protected_file\t1035\tProtected file error opening the file: not a regular file");
  }
  // A list of names from a FIFO without a writer is empty; from /dev/null too.
  for (const char* list : {"fifo", "/dev/null"}) {
    const ProcessRun empty = batch({"--format", "tsv", "--files-from", list}, dir());
    EXPECT_EQ(empty.exit_status, 0) << list;
    EXPECT_EQ(lines_of(empty.out).size(), 1u) << list;
  }
}

// Waits until the file exists, for at most the child's alarm.
bool await_file(const fs::path& path) {
  for (int i = 0; i < 20000 && !fs::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return fs::exists(path);
}

TEST_F(BatchProgram, StopSignalsEndTheRunBetweenWholeRowsWithThreads) {
  // d0 to d9, then standard input, which never ends, then d10 to d39: the
  // run is stopped while it waits for standard input, with the workers busy
  // on the files after it.
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back("d" + std::to_string(i) + ".dat");
    file(names.back(), dip_text(60 + i, 0, 0.4 + 0.005 * i));
  }
  fs::create_directories(dir() / "ref");
  std::vector<std::string> ref_args{"--format", "tsv", "--signal-dir", "ref"};
  ref_args.insert(ref_args.end(), names.begin(), names.end());
  const ProcessRun ref = batch(ref_args, dir());
  ASSERT_EQ(ref.exit_status, 0);
  const std::vector<std::string> ref_lines = lines_of(ref.out);

  const struct {
    int signal;
    bool output_file;
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGINT, true}, {SIGTERM, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.output_file ? " with -o" : ""));
    fs::remove_all(dir() / "sig");
    fs::create_directories(dir() / "sig");
    std::vector<std::string> args{QUER4_BATCH, "--format", "tsv", "-j", "2", "--signal-dir", "sig"};
    if (c.output_file) args.insert(args.end(), {"-o", "res.tsv"});
    args.insert(args.end(), names.begin(), names.begin() + 10);
    args.push_back("-");
    args.insert(args.end(), names.begin() + 10, names.end());
    Pipe pipe;
    Child child(args, dir(), "/dev/null", [&] {
      if (dup2(pipe.read_end, 0) < 0) _exit(127);
      signal(SIGINT, SIG_DFL);  // as at a terminal
    });
    ASSERT_TRUE(await_file(dir() / "sig" / "d9.sig"));  // the last row before standard input
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(child.pid(), c.signal);
    const ProcessRun r = child.wait();
    EXPECT_EQ(r.exit_status, 128 + c.signal);
    // The rows before standard input, each whole, and none after.
    if (c.output_file) {
      EXPECT_FALSE(fs::exists(dir() / "res.tsv"));
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.out.back(), '\n');
      EXPECT_EQ(lines_of(r.out),
                std::vector<std::string>(ref_lines.begin(), ref_lines.begin() + 11));
    }
    // A signal file for each row written, whole, and nothing else.
    std::size_t n_sig = 0;
    for (const auto& e : fs::directory_iterator(dir() / "sig")) {
      ++n_sig;
      EXPECT_EQ(read_file(e.path()), read_file(dir() / "ref" / e.path().filename()))
          << e.path().filename();
    }
    EXPECT_EQ(n_sig, 10u);
    EXPECT_EQ(hidden_files(dir()), std::vector<std::string>{});
  }
}

// Ten narrow dips, one at every half unit of time from 0.5 to 9.5, for
// --ephemeris 0.5,1.
std::string eclipses_text() {
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    const double t = i * 0.005, phase = t - 0.5 - std::round(t - 0.5);
    const double v =
        1 - 0.3 * std::exp(-(phase / 0.05) * (phase / 0.05)) + 0.001 * std::sin(7.3 * i);
    text += std::to_string(t) + " " + std::to_string(v) + "\n";
  }
  return text;
}

TEST_F(BatchProgram, AStoppedEphemerisRunLeavesNoOutputFileWithThreads) {
  file("e.dat", eclipses_text());
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    // Stopped while it waits for standard input, after the first file.
    Pipe pipe;
    Child child({QUER4_BATCH, "--ephemeris", "0.5,1", "-o", "res.tsv", "e.dat", "-"}, dir(),
                "/dev/null", [&] {
                  if (dup2(pipe.read_end, 0) < 0) _exit(127);
                  signal(SIGINT, SIG_DFL);  // as at a terminal
                });
    const auto started = [&] {  // the -o file's temporary file is there
      for (const std::string& name : hidden_files(dir())) {
        if (name.starts_with(".res.tsv.tmp")) return true;
      }
      return false;
    };
    for (int i = 0; i < 2000 && !started(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(child.pid(), sig);
    const ProcessRun r = child.wait();
    EXPECT_EQ(r.exit_status, 128 + sig);
    EXPECT_FALSE(fs::exists(dir() / "res.tsv"));
    EXPECT_EQ(hidden_files(dir()), std::vector<std::string>{});
  }
}

TEST_F(BatchProgram, ThreadsThatCannotBeMadeLeaveTheFilesToTheOthers) {
  file("a.dat", dip_text(60, 0));
  file("b.dat", dip_text(70, 0, 0.4));
  const ProcessRun too_many = batch({"-j", "1025", "a.dat"}, dir());
  EXPECT_EQ(too_many.exit_status, 2);
  EXPECT_EQ(
      lines_of(too_many.err).at(0).rfind("quer4-batch: too many threads: -j '1025' (at most ", 0),
      0u)
      << too_many.err;
  std::vector<std::string> args{"--format", "tsv", "-j", "4"};
  for (int i = 0; i < 50; ++i) args.push_back(i % 2 == 0 ? "a.dat" : "b.dat");
  const ProcessRun ref = batch(args, dir());
  ASSERT_EQ(ref.exit_status, 0);
  // The windows of one file under --ephemeris are shared among threads too.
  file("e.dat", eclipses_text());
  const std::vector<std::string> cycles{"--format",    "tsv",   "-j",   "4",
                                        "--ephemeris", "0.5,1", "e.dat"};
  const ProcessRun cycles_ref = batch(cycles, dir());
  ASSERT_EQ(cycles_ref.exit_status, 0) << cycles_ref.err;
  ASSERT_EQ(lines_of(cycles_ref.out).size(), 11u);
  // The default stack of a thread is the stack limit: with a stack limit
  // beyond the address space, no thread can be made; with one of a third of
  // it, one or two.
  const struct {
    rlim_t address_space, stack;
  } cases[] = {{256u << 20, 1u << 30}, {256u << 20, 80u << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stack);
    const auto limit = [&] {
      const rlimit as{c.address_space, c.address_space}, stack{c.stack, c.stack};
      if (setrlimit(RLIMIT_STACK, &stack) != 0 || setrlimit(RLIMIT_AS, &as) != 0) _exit(127);
    };
    if (batch({"--version"}, dir(), "/dev/null", limit).exit_status != 0) {
      GTEST_SKIP() << "this build does not start in a limited address space (a sanitizer)";
    }
    const ProcessRun r = batch(args, dir(), "/dev/null", limit);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, ref.out);
    const ProcessRun c_run = batch(cycles, dir(), "/dev/null", limit);
    EXPECT_EQ(c_run.exit_status, 0) << c_run.err;
    EXPECT_EQ(c_run.out, cycles_ref.out);
  }
}

TEST_F(BatchProgram, NamesAndArgumentsCannotForgeALineOrDriveTheTerminal) {
  const std::string odd = "x\nquer4-batch: forged\x1b[2J\x9b\xc2\x9b.dat";
  const std::string shown = "x\\nquer4-batch: forged\\x1B[2J\\x9B\\xC2\\x9B.dat";
  // A failed file's line, on any standard error.
  const ProcessRun missing = batch({odd}, dir());
  EXPECT_EQ(missing.err,
            "quer4-batch: " + shown + ": file_not_found: File not found error opening the file\n");
  // A warning on a terminal.
  file(odd, dip_text(80, 2460123.0));
  const std::string warned = terminal_stderr({"--epoch", "none", odd}, dir());
  EXPECT_NE(warned.find("quer4-batch: " + shown + ": time_precision: "), std::string::npos)
      << warned;
  EXPECT_EQ(warned.find('\x1b'), std::string::npos);
  // A usage error: the argument quoted, on the one line.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-k", "1\nquer4-batch: forged"},
        std::vector<std::string>{"--x\nquer4-batch: forged", "a.dat"},
        std::vector<std::string>{"--signal-dir", "no\nquer4-batch: forged", "a.dat"}}) {
    const ProcessRun r = batch(args, dir());
    EXPECT_EQ(r.exit_status, 2);
    const auto lines = lines_of(r.err);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\\nquer4-batch: forged'"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "usage: quer4-batch [options] FILE...");
  }
}

TEST_F(BatchProgram, AStopSignalIsHeardWhileTheReaderReadsNothingWithThreads) {
  // Rows for a pipe that is never read: once it is full, the run waits on
  // its reader, and a stop signal still ends it, between two whole rows.
  file("a.dat", dip_text(60, 0));
  std::string names;
  for (int i = 0; i < 20000; ++i) names += "a.dat\n";
  file("list", names);
  const std::string row = lines_of(batch({"--format", "tsv", "a.dat"}, dir()).out).at(1);
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    Pipe out;
    Child child({QUER4_BATCH, "--format", "tsv", "--files-from", "list"}, dir(), "/dev/null", [&] {
      if (dup2(out.write_end, 1) < 0) _exit(127);
      signal(SIGINT, SIG_DFL);  // as at a terminal
    });
    close(out.write_end);
    out.write_end = -1;
    int held = 0;
    for (int i = 0; i < 20000 && held < 60000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ioctl(out.read_end, FIONREAD, &held);
    }
    ASSERT_GE(held, 60000);  // the pipe is full
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(child.pid(), sig);
    const ProcessRun r = child.wait();
    EXPECT_EQ(r.exit_status, 128 + sig);
    std::string got;
    char buf[1 << 16];
    for (ssize_t n; (n = read(out.read_end, buf, sizeof buf)) > 0;) got.append(buf, n);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), '\n');
    const std::vector<std::string> lines = lines_of(got);
    for (std::size_t i = 1; i < lines.size(); ++i) ASSERT_EQ(lines[i], row) << "row " << i;
  }
}

TEST_F(BatchProgram, AReaderThatHasGoneEndsTheRun) {
  // a.dat, then standard input, which never ends: a run that went on after
  // its reader had gone would wait for ever.
  file("a.dat", dip_text(60, 0));
  for (const bool sigpipe_ignored : {true, false}) {
    SCOPED_TRACE(sigpipe_ignored ? "SIGPIPE ignored" : "SIGPIPE default");
    Pipe out, in;
    close(out.read_end);  // the reader has gone
    out.read_end = -1;
    const ProcessRun r = batch({"a.dat", "-"}, dir(), "/dev/null", [&] {
      if (dup2(out.write_end, 1) < 0 || dup2(in.read_end, 0) < 0) _exit(127);
      signal(SIGPIPE, sigpipe_ignored ? SIG_IGN : SIG_DFL);
    });
    if (sigpipe_ignored) {
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(r.err, "quer4-batch: writing the results failed: Broken pipe\n");
    } else {
      EXPECT_EQ(r.exit_status, 128 + SIGPIPE);
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
