/*
 * Compares the exact screen text of error reports and of a stopped run, and the wording of the
 * error kinds. What was written before matters, since an unfinished line is ended ahead of the
 * report or the stop message. A stop arrives here as a RunEnded exception, which the test catches
 * for its status before it looks at the screen.
 */
#include "textio/run_end.h"

#include <gtest/gtest.h>

#include "textio/records.h"
#include "textio_fixture.h"

namespace {

using RunEnd = TextioTest;

TEST_F(RunEnd, ErrorReportStartsWithALineEndAndGivesCodeAndStatus) {
  list_write(CONSOLE_UNIT, {"progress"});
  EXPECT_RUN_ERROR(report_io_error(ErrorKind::file_not_found, 1032, "DATA.DAT"),
                   "progress\n? Error: File not found error in file DATA.DAT\n"
                   "  Error Code 1032, Status  000A\n"
                   "PC = 0000: 0000; SS = 0000, FP = 0000, SP = 0000\n");
}

// A status of 0 leaves out the Status part, and the pieces of the message are joined without a
// separator.
TEST_F(RunEnd, ErrorReportWithoutStatusPart) {
  EXPECT_RUN_ERROR(report_run_error({"No samples in input data file ", "d.txt"}, 2001, 0),
                   error_report("No samples in input data file d.txt", " 2001"));
}

TEST_F(RunEnd, WordsOfTheErrorKinds) {
  EXPECT_EQ(error_words(ErrorKind::hard_data), "Hard data");
  EXPECT_EQ(error_words(ErrorKind::operation), "Operation");
  EXPECT_EQ(error_words(ErrorKind::file_system), "File system");
  EXPECT_EQ(error_words(ErrorKind::file_name), "File name");
  EXPECT_EQ(error_words(ErrorKind::device_full), "Device full");
  EXPECT_EQ(error_words(ErrorKind::file_not_found), "File not found");
  EXPECT_EQ(error_words(ErrorKind::protected_file), "Protected file");
  EXPECT_EQ(error_words(ErrorKind::file_in_use), "File in use");
  EXPECT_EQ(error_words(ErrorKind::data_format), "Data format");
  EXPECT_EQ(error_words(ErrorKind::list_directed), "List directed");
  EXPECT_EQ(error_words(ErrorKind::blocking), "Blocking");
}

TEST_F(RunEnd, StopEndsAnOpenLineFirstAndExitsWithZero) {
  for (const bool line_open : {true, false}) {
    use_console("x\n");
    write_prompt("Name: ");
    // Reading the reply finishes the prompt's line, so stop_run adds no line end. The typed line
    // end is not part of the captured screen, which therefore shows the message right behind the
    // prompt.
    if (!line_open) {
      char t[4];
      read_text(t, 4);
    }
    int status = -1;
    try {
      stop_run("*** stop ***");
    } catch (const RunEnded& e) {
      status = e.status;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(screen(), line_open ? "Name: \n*** stop ***\n" : "Name: *** stop ***\n");
  }
}

}  // namespace
