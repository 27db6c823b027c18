// A console of memory streams, and run ends that unwind instead of exiting,
// so that text records and their error reports can be tested in-process.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "textio/memory_stream.h"
#include "textio/run_end.h"
#include "textio/units.h"

struct RunEnded {
  int status;
};

class TextioTest : public testing::Test {
 protected:
  void SetUp() override { use_console(""); }
  void TearDown() override {
    close_all_units(true);
    reset_units();
    set_process_end(nullptr);
  }
  // A fresh console whose keyboard holds `typed`.
  void use_console(const std::string& typed) {
    reset_units();
    keyboard_ = MemoryStream(typed);
    screen_ = MemoryStream();
    use_console_streams(&keyboard_, &screen_);
    set_process_end([](int status) { throw RunEnded{status}; });
  }
  // What the screen shows so far.
  std::string screen() {
    console_flush();
    return screen_.written();
  }
  MemoryStream keyboard_;
  MemoryStream screen_;
};

// A TextioTest that runs in a fresh directory of its own, removed afterwards.
class TextioTestInDirectory : public TextioTest {
 protected:
  explicit TextioTestInDirectory(const std::string& name)
      : dir_(std::filesystem::temp_directory_path() /
             ("quer4_" + name + "_" + std::to_string(getpid()))) {}
  void SetUp() override {
    TextioTest::SetUp();
    old_dir_ = std::filesystem::current_path();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    TextioTest::TearDown();
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_, old_dir_;
};

// Runs the statement, which must end the run with the error report; returns
// the report's screen text (all that was shown) and checks exit status 1.
#define EXPECT_RUN_ERROR(statement, report)                               \
  do {                                                                    \
    int status_ = -1;                                                     \
    try {                                                                 \
      statement;                                                          \
    } catch (const RunEnded& e) {                                         \
      status_ = e.status;                                                 \
    }                                                                     \
    EXPECT_EQ(status_, 1) << "the run did not end with the error report"; \
    EXPECT_EQ(screen(), report);                                          \
  } while (0)

// The three lines of an error report.
inline std::string error_report(const std::string& message, const std::string& code_part) {
  return "\n? Error: " + message + "\n  Error Code" + code_part +
         "\nPC = 0000: 0000; SS = 0000, FP = 0000, SP = 0000\n";
}
