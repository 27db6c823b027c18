/*
 * These tests open units on disk files, device names and memory-stream consoles, then compare file
 * bytes, screen text and exit status exactly. A test ties a number to a name with open_unit, moves
 * records through list_write or list_read, and looks at the result after close_unit or after the
 * run has ended with an error. Run ends arrive as a RunEnded exception, so an error can be checked
 * and the test can go on. The units and the console are shared by the whole process, which is why
 * loops call use_console before each case that checks the screen or expects an error.
 */
#include "textio/units.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../file_bytes.h"
#include "textio/records.h"
#include "textio_fixture.h"

namespace fs = std::filesystem;

namespace {

// Runs each test in a fresh directory of its own.
class Units : public TextioTestInDirectory {
 protected:
  // The name goes into the directory's path together with the process id, so test processes
  // running side by side do not clear each other's files.
  Units() : TextioTestInDirectory("units") {}
  static std::string contents(const fs::path& p) { return file_bytes::read_file(p); }
  static void make_file(const fs::path& p, const std::string& bytes) {
    file_bytes::write_file(p, bytes);
  }
};

// A disk record gets a blank in front, so the record holding one blank comes out as two blanks
// before its line end. The blanks after the file name are not part of it.
TEST_F(Units, DiskRecordsEndWithCarriageReturnAndLineFeed) {
  open_unit(6, "out.txt  ", OpenStatus::new_file);
  list_write(6, {" "});
  list_write(6, {"Number of Input Neurons : ", 50});
  close_unit(6);
  EXPECT_EQ(contents("out.txt"), "  \r\n Number of Input Neurons :            50\r\n");
}

// The new record is shorter than the old contents, so anything left of them would show after it.
TEST_F(Units, NewFileEmptiesAnExistingOne) {
  make_file("out.txt", "old contents that must go\r\n");
  open_unit(6, "out.txt", OpenStatus::new_file);
  list_write(6, {"new"});
  close_unit(6);
  EXPECT_EQ(contents("out.txt"), " new\r\n");
}

TEST_F(Units, DiskInputEndsAtByte26AndTakesBackslashAsSeparator) {
  fs::create_directory("sub");
  // The blank after \x1a also ends the hex escape; a digit straight after it would be read as part
  // of the escape. The record "3 4" is cut short by byte 26 but still counts, and the third read
  // already meets the end.
  make_file("sub/data.txt", "1 2\r\n3 4\x1a 5 6\r\n7 8\r\n");
  open_unit(4, "sub\\data.txt", OpenStatus::old_file);
  float t = 0, y = 0;
  ASSERT_TRUE(list_read(4, {&t, &y}, true));
  EXPECT_EQ(t, 1);
  ASSERT_TRUE(list_read(4, {&t, &y}, true));
  EXPECT_EQ(y, 4);
  EXPECT_FALSE(list_read(4, {&t, &y}, true));
  // The unit keeps the name as it was given, although the file opened is sub/data.txt.
  EXPECT_EQ(std::string(find_unit(4)->name), "sub\\data.txt");
  close_unit(4);
}

TEST_F(Units, DeviceNamesWriteToTheConsoleWithoutCarriageControl) {
  // Case does not matter, and a closing colon or an extension does not turn a device name into a
  // disk file.
  for (const char* name : {"CON", "con:", "Prn.lst", "USER", "LPT1", "line"}) {
    SCOPED_TRACE(name);
    use_console("");
    open_unit(6, name, OpenStatus::new_file);
    list_write(6, {"report"});
    list_write(CONSOLE_UNIT, {"console"});
    close_unit(6);
    EXPECT_EQ(screen(), "report\nconsole");
    EXPECT_FALSE(fs::exists(name));
  }
  // A device name counts only as the whole part before the dot: not as an extension, nor as the
  // start of a longer name.
  for (const char* name : {"A.CON", "CONX.txt", "PRNT"}) {  // disk files
    open_unit(6, name, OpenStatus::new_file);
    close_unit(6);
    EXPECT_TRUE(fs::exists(name)) << name;
  }
}

TEST_F(Units, TheConsoleAsInputReadsTheKeyboardOtherDevicesAreEmpty) {
  use_console("1 2\n");
  open_unit(4, "CON", OpenStatus::old_file);
  float t = 0, y = 0;
  ASSERT_TRUE(list_read(4, {&t, &y}, true));
  EXPECT_EQ(y, 2);
  close_unit(4);
  open_unit(4, "PRN", OpenStatus::old_file);
  EXPECT_FALSE(list_read(4, {&t, &y}, true));
}

TEST_F(Units, RefusedCharactersInNames) {
  // The blank is refused inside a name, while blanks at its end are accepted elsewhere in these
  // tests.
  for (const char c : std::string(" \"*+,/;=?\t\x01\x1f\x7f")) {
    const std::string name = std::string("da") + c + "ta.txt";
    SCOPED_TRACE(static_cast<int>(c));
    use_console("");
    EXPECT_RUN_ERROR(open_unit(4, name, OpenStatus::old_file),
                     error_report("File name error in file " + name, " 1027, Status  0007"));
  }
  use_console("");
  EXPECT_RUN_ERROR(open_unit(4, " lead.txt", OpenStatus::old_file),
                   error_report("File name error in file  lead.txt", " 1027, Status  0007"));
}

TEST_F(Units, OpeningFailures) {
  fs::create_directory("adir");
  make_file("file.txt", "x");
  // Code 1032 means that only the last part of the path is missing, 1033 that a part before it is
  // missing or is not a directory, and 1035 that the path leads to a directory itself.
  const struct {
    const char* name;
    OpenStatus status;
    const char* words;
    const char* code;
  } cases[] = {
      {"missing.txt", OpenStatus::old_file, "File not found", " 1032, Status  000A"},
      {"nodir\\data.txt", OpenStatus::old_file, "File not found", " 1033, Status  000A"},
      {"nodir\\out.txt", OpenStatus::new_file, "File not found", " 1033, Status  000A"},
      {"file.txt\\out.txt", OpenStatus::new_file, "File not found", " 1033, Status  000A"},
      {"file.txt\\", OpenStatus::new_file, "File not found", " 1033, Status  000A"},
      {"nodir\\", OpenStatus::new_file, "File not found", " 1033, Status  000A"},
      {"adir\\", OpenStatus::new_file, "Protected file", " 1035, Status  000B"},
      {"adir", OpenStatus::old_file, "Protected file", " 1035, Status  000B"},
      {"adir", OpenStatus::new_file, "Protected file", " 1035, Status  000B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use_console("");
    EXPECT_RUN_ERROR(open_unit(6, c.name, c.status),
                     error_report(std::string(c.words) + " error in file " + c.name, c.code));
  }
  // Three cases named file.txt or used it as a directory; none of them may have emptied it.
  EXPECT_EQ(contents("file.txt"), "x");
}

TEST_F(Units, OtherSystemFailuresAreFileSystemErrors) {
  const std::string long_name(300, 'n');  // longer than a name may be on this system
  EXPECT_RUN_ERROR(open_unit(4, long_name, OpenStatus::old_file),
                   error_report("File system error in file " + long_name, " 1040, Status  0004"));
  // No more files can be opened: the limit set at the lowest free descriptor.
  make_file("data.txt", "1 2\n");
  // open returns the lowest free descriptor, and the limit is one more than the highest descriptor
  // allowed. If 5 is returned, a limit of 5 leaves no number for the next file.
  const int lowest_free = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(lowest_free);
  setrlimit(RLIMIT_NOFILE, &low);
  use_console("");
  int status = -1;
  try {
    open_unit(4, "data.txt", OpenStatus::old_file);
  } catch (const RunEnded& e) {
    status = e.status;
  }
  // The limit holds for the whole process, so it is restored before the checks and before the
  // teardown, which has to open the directory to remove it.
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(screen(), error_report("File system error in file data.txt", " 1034, Status  0004"));
}

TEST_F(Units, OneFileOnTwoUnitsIsInUseAndLeftIntact) {
  open_unit(6, "out.txt", OpenStatus::new_file);
  list_write(6, {"kept"});
  // The refusal must come before the file is emptied, or the record of unit 6 would be lost. That
  // record is expected in the file although the test never closes the unit.
  EXPECT_RUN_ERROR(open_unit(11, "out.txt", OpenStatus::new_file),
                   error_report("File in use error in file out.txt", " 1062, Status  000C"));
  EXPECT_EQ(contents("out.txt"), " kept\r\n");
}

// Records of a disk file are written a buffer at a time, but a write that
// fails is reported before anything that follows it shows or happens.
TEST_F(Units, AFailingWriteIsReportedBeforeWhatFollowsIt) {
  // On Linux, /dev/full can be opened, but each write to it fails for lack of space.
  const std::string full_report =
      error_report("Device full error in file \\dev\\full", " 1039, Status  0008");
  const struct {
    const char* next;
    void (*act)();
  } cases[] = {
      {"a console record", [] { list_write(CONSOLE_UNIT, {"shown after"}); }},
      {"a prompt", [] { write_prompt("shown after"); }},
      {"a console read",
       [] {
         char text[8];
         read_text(text, 8);
       }},
      {"a record of another unit", [] { list_write(11, {"written after"}); }},
      {"an open", [] { open_unit(4, "later.txt", OpenStatus::new_file); }},
      {"the close", [] { close_unit(6); }},
      {"another error report", [] { report_run_error({"No samples"}, 2001, 0); }},
      {"the stop", [] { stop_run("shown after"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.next);
    use_console("typed\n");
    open_unit(11, "other.txt", OpenStatus::new_file);
    open_unit(6, "\\dev\\full", OpenStatus::new_file);
    // This short record stays in the buffer, so the call returns normally and the failure comes
    // out only in the action below. An exception here would escape the macro and fail the test.
    list_write(6, {"lost"});
    EXPECT_RUN_ERROR(c.act(), full_report);
    EXPECT_EQ(contents("other.txt"), "");
    EXPECT_FALSE(fs::exists("later.txt"));
  }
}

// What the device took before it failed stays in the file: here a file
// size limit, before, at and after the end of the first buffer.
TEST_F(Units, AFileKeepsWhatTheDeviceTookBeforeItFailed) {
  const std::string record(79, 'r');
  std::string all;
  // Each record takes 1 + 79 + 2 = 82 bytes, 6560 in all. A limit of 100 therefore keeps one
  // record and 18 bytes of the next, and 4096 keeps 49 records and 78 bytes.
  for (int i = 0; i < 80; ++i) all += " " + record + "\r\n";  // two buffers and more
  // By default SIGXFSZ ends the process when a file passes the limit; ignored, it lets the write
  // fail with an error instead.
  const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  for (const long limit : {100L, 4096L, 5000L, 100000L}) {
    SCOPED_TRACE(limit);
    use_console("");
    fs::remove("out.txt");
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(limit);
    setrlimit(RLIMIT_FSIZE, &low);
    int status = 0;
    try {
      open_unit(6, "out.txt", OpenStatus::new_file);
      for (int i = 0; i < 80; ++i) list_write(6, {std::string_view(record)});
      close_unit(6);
    } catch (const RunEnded& e) {
      status = e.status;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    const bool fits = limit >= static_cast<long>(all.size());
    EXPECT_EQ(status, fits ? 0 : 1);
    EXPECT_EQ(screen(),
              fits ? "" : error_report("Device full error in file out.txt", " 1039, Status  0008"));
    EXPECT_EQ(contents("out.txt"), all.substr(0, std::min<std::size_t>(all.size(), limit)));
  }
  std::signal(SIGXFSZ, saved_handler);
}

TEST_F(Units, BlankNamesComeFromTheCommandLineThenFromTheKeyboard) {
  // The first argument is the program's name and is not taken as a file name. A comma separates
  // names within one argument, as a blank does in the typed line.
  const char* argv[] = {"quer4", "a.txt,b.txt", "c.txt"};
  use_console("d.txt e.txt\n");
  set_command_line(3, argv);
  for (const char* expected : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) {
    open_unit(11, "   ", OpenStatus::new_file);
    EXPECT_EQ(std::string(find_unit(11)->name), expected);
  }
  close_unit(11);
  // One prompt is enough for two names: e.txt is left over from the line that gave d.txt.
  EXPECT_EQ(screen(), "File name missing or blank - Please enter name\nUNIT 11? ");
  EXPECT_TRUE(fs::exists("e.txt"));
}

TEST_F(Units, TheMissingNameMessageStartsOnALineOfItsOwn) {
  // After this line the keyboard is at its end, so the second prompt gets no answer and the run
  // ends with an error that names USER.
  use_console(",,\n");  // no entry on the first line: asked again
  list_write(CONSOLE_UNIT, {"progress"});
  EXPECT_RUN_ERROR(open_unit(4, "", OpenStatus::old_file),
                   "progress\nFile name missing or blank - Please enter name\nUNIT 4? "
                   "File name missing or blank - Please enter name\nUNIT 4? " +
                       error_report("Operation error in file USER", " 1298, Status  0003"));
}

TEST_F(Units, TheTypedListKeepsItsFirst80Characters) {
  // The 79 blanks put "a" in column 80, so "b.txt" is cut off and the name is just "a".
  use_console(std::string(79, ' ') + "ab.txt\n");
  open_unit(6, "", OpenStatus::new_file);
  EXPECT_EQ(std::string(find_unit(6)->name), "a");
  close_unit(6);
}

}  // namespace
