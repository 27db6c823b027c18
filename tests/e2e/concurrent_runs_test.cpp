// Two real runs at once naming one output data file: the first holds it
// while it waits in the open of its recognized-signal file, a FIFO; the
// second is refused with "Locking" and leaves the first undisturbed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kCase = fs::path(QUER4_CASES) / "run_noisy_dip";

TEST(ConcurrentRuns, ASecondRunOnTheSameOutputIsRefusedAndTheFirstIsUndisturbed) {
  const fs::path dir = fs::temp_directory_path() / ("quer4_concurrent_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy(kCase / "input" / "data.txt", dir / "data.txt");
  ASSERT_EQ(mkfifo((dir / "rec.fifo").c_str(), 0666), 0);
  e2e::write_file(dir / "first", "data.txt\nout.txt\nrec.fifo\n0.4\n");
  e2e::write_file(dir / "second", "data.txt\nout.txt\nrec.txt\n0.4\n");

  e2e::Outcome first;
  std::atomic<bool> first_ended = false;
  std::thread first_run([&] {
    first = e2e::run_program(dir, dir / "first", {});
    first_ended = true;
  });
  // The first run has its output data file once the banner is in it; it
  // then waits for a reader of its recognized-signal file.
  const std::string expected_out = e2e::read_file(kCase / "expect" / "files" / "out.txt");
  const std::string banner = expected_out.substr(0, expected_out.find(" ---"));
  while (!first_ended && e2e::read_file(dir / "out.txt") != banner) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (first_ended) {
    first_run.join();
    FAIL() << "the first run ended before it waited: " << first.stdout_text;
  }

  const e2e::Outcome second = e2e::run_program(dir, dir / "second", {});
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_NE(second.stdout_text.find("? Error: Locking error in file out.txt\n"
                                    "  Error Code 1063, Status  0010\n"),
            std::string::npos)
      << second.stdout_text;
  EXPECT_FALSE(fs::exists(dir / "rec.txt"));
  EXPECT_EQ(e2e::read_file(dir / "out.txt"), banner);

  const std::string signal = e2e::read_file(dir / "rec.fifo");  // lets the first run go on
  first_run.join();
  EXPECT_EQ(first.exit_status, 0);
  EXPECT_EQ(first.stdout_text, e2e::read_file(kCase / "expect" / "stdout"));
  EXPECT_EQ(e2e::read_file(dir / "out.txt"), expected_out);
  EXPECT_EQ(signal, e2e::read_file(kCase / "expect" / "files" / "rec.txt"));
  fs::remove_all(dir);
}

}  // namespace
