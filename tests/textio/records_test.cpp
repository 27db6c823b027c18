/*
 * Runs record output and input through a simulated console and compares the screen, the values
 * stored or the error report with what is expected. Tests that read first set the typed input with
 * use_console; list_read then picks numbers out of it by separators, while read_text takes a line
 * as plain text. Items are preset to -1 and -2, so that one the input leaves out can be told from
 * one that was read.
 */
#include "textio/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textio/number_text.h"
#include "textio_fixture.h"

namespace {

using Records = TextioTest;

// The blank that starts a record is its carriage control and does not reach the screen, so writing
// " " shows one blank, not two. The last record shows no line end, because that comes out only
// ahead of the next record.
TEST_F(Records, ConsoleShowsEachRecordWithoutItsCarriageControl) {
  use_console("answer\n");
  list_write(CONSOLE_UNIT, {" "});
  list_write(CONSOLE_UNIT, {"Title"});
  write_prompt("Name: ");
  char text[8];
  read_text(text, 8);
  list_write(CONSOLE_UNIT, {"Number of Input Neurons : ", 50});
  list_write(CONSOLE_UNIT, {12.5f, 0.5f});
  // The typed Enter ended the prompt's line: no empty line after the answer.
  EXPECT_EQ(screen(),
            " \nTitle\nName: Number of Input Neurons :            50\n"
            "        12.5000000  5.000000E-001");
  EXPECT_EQ(std::string(text, 8), "answer  ");
}

TEST_F(Records, TextsAreSplitAndNumbersMovedAtEightyColumns) {
  // With the leading blank, 79 letters fill the 80 columns exactly, so "bc" opens a new record.
  const std::string seventy_nine(79, 'a');
  list_write(CONSOLE_UNIT, {std::string_view(seventy_nine), "bc"});
  const std::string x70(70, 'x'), y66(66, 'y');
  // 70 letters and the leading blank leave 9 columns, too few for the number; the 66 letters below
  // leave 13, and there the 7 still fits.
  list_write(CONSOLE_UNIT, {std::string_view(x70), 1.0f});
  list_write(CONSOLE_UNIT, {std::string_view(y66), 7});
  // A record holds 80 columns with its leading blank: the text goes on in a
  // new record; a number that does not fit starts one.
  EXPECT_EQ(screen(), seventy_nine + "\nbc\n" + std::string(70, 'x') + "\n         1.0000000\n" +
                          y66 + "            7");
}

struct ReadCase {
  const char* name;
  const char* input;
  std::vector<float> expected;  // the two items after the read, starting at -1, -2
  const char* rest;             // what the next read of one item finds (nullptr: none)
};

class ListRead : public TextioTest, public testing::WithParamInterface<ReadCase> {};

// A null value leaves its item as it was: "5,,6" stores 5, keeps -2 and never uses the 6. The
// second read shows that what remains of a line is dropped once the items are satisfied, so the
// next read starts on a new line.
TEST_P(ListRead, FindsValuesBySeparators) {
  const ReadCase& c = GetParam();
  use_console(c.input);
  float a = -1, b = -2;
  ASSERT_TRUE(list_read(CONSOLE_UNIT, {&a, &b}, true));
  EXPECT_EQ(a, c.expected[0]);
  EXPECT_EQ(b, c.expected[1]);
  if (c.rest != nullptr) {
    float next = 0, expected_next = 0;
    ASSERT_TRUE(list_read(CONSOLE_UNIT, {&next}, true));
    ASSERT_EQ(scan_number(c.rest, expected_next), NumberScanner::Result::number);
    EXPECT_EQ(next, expected_next);
  }
}

// The lambda makes each case's name part of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListRead,
    testing::Values(ReadCase{"blanks", "1.5 2.5 3.5\n9\n", {1.5f, 2.5f}, "9"},  // 3.5 skipped
                    ReadCase{"two_lines", "1.5\n2.5 7\n8\n", {1.5f, 2.5f}, "8"},
                    ReadCase{"blank_lines", "\n   \n1 2\n", {1, 2}, nullptr},
                    ReadCase{"tabs", "\t1\t\t2\n", {1, 2}, nullptr},
                    ReadCase{"comma", "1,2\n", {1, 2}, nullptr},
                    ReadCase{"comma_blanks", "1 , 2\n", {1, 2}, nullptr},
                    ReadCase{"comma_at_line_end", "5,\n6\n", {5, 6}, nullptr},
                    ReadCase{"leading_comma", ",5\n", {-1, 5}, nullptr},
                    ReadCase{"two_commas", "5,,6\n7\n", {5, -2}, "7"},  // 6 skipped
                    ReadCase{"repeat", "2*7\n", {7, 7}, nullptr},
                    ReadCase{"repeat_nulls", "2* 4\n3\n", {-1, -2}, "3"},
                    ReadCase{"repeat_more_than_needed", "3*7 8\n9\n", {7, 7}, "9"},
                    ReadCase{"repeat_largest_count", "2147483647*7\n9\n", {7, 7}, "9"},
                    ReadCase{"slash", "/ 5\n6 7\n", {-1, -2}, "6"},
                    ReadCase{"value_then_slash", "4/ 5\n", {4, -2}, nullptr},
                    ReadCase{"minus_exponent", "1.5-3 -2\n", {0.0015f, -2}, nullptr},
                    ReadCase{"crlf", "1 2\r\n3\r\n", {1, 2}, "3"},
                    ReadCase{"last_line_without_end", "1 2", {1, 2}, nullptr}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// The line end after 4 does not finish the read, which goes on looking for b and meets the end of
// the input. With true as the last argument this returns false instead of ending the run.
TEST_F(Records, EndOfFileWithAnExitKeepsWhatWasRead) {
  use_console("4\n");
  float a = -1, b = -2;
  EXPECT_FALSE(list_read(CONSOLE_UNIT, {&a, &b}, true));
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, -2);
}

// Code 1236 is for text that is no number or is too large for single precision, 1281 for a leading
// apostrophe, and 1282 for a repeat count that is missing, zero, not an integer or above
// 2147483647. An overlong line gives 1273 even when its first character would be refused by
// itself.
TEST_F(Records, MalformedValuesEndTheRun) {
  const struct {
    std::string input;
    const char* message;
    const char* code;
  } cases[] = {
      {"1.5.1\n", "Data format error in file USER", " 1236, Status  000E"},
      {"abc\n", "Data format error in file USER", " 1236, Status  000E"},
      {"1.5+3\n", "Data format error in file USER", " 1236, Status  000E"},
      {"3.5e38\n", "Data format error in file USER", " 1236, Status  000E"},
      {"'abc'\n", "List directed error in file USER", " 1281, Status  0011"},
      {"2**3\n", "List directed error in file USER", " 1282, Status  0011"},
      {"0*5\n", "List directed error in file USER", " 1282, Status  0011"},
      {"*5\n", "List directed error in file USER", " 1282, Status  0011"},
      {"1.5*2\n", "List directed error in file USER", " 1282, Status  0011"},
      {"2147483648*7\n", "List directed error in file USER", " 1282, Status  0011"},
      {"\n\n", "Operation error in file USER", " 1298, Status  0003"},
      {std::string(131, ' ') + "1\n", "Data format error in file USER", " 1273, Status  000E"},
      // A console line too long is that, whatever it holds.
      {std::string(132, 'x') + "\n", "Data format error in file USER", " 1273, Status  000E"},
      {"'" + std::string(131, 'x') + "\n", "Data format error in file USER", " 1273, Status  000E"},
      {"1 " + std::string(130, 'x') + "\n", "Data format error in file USER",
       " 1273, Status  000E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    use_console(c.input);
    float a = 0;
    // The false matters for the input of empty lines: the end of the input is then an error, 1298,
    // and not a return value.
    EXPECT_RUN_ERROR(list_read(CONSOLE_UNIT, {&a}, false), error_report(c.message, c.code));
  }
}

// The limit applies to the typed line, not to the 64 characters asked for: the first line is cut
// to fit, and the second fails for its one extra character.
TEST_F(Records, ConsoleLinesHoldAtMost131Characters) {
  use_console(std::string(131, 'n') + "\n" + std::string(132, 'n') + "\n");
  char text[64];
  read_text(text, 64);
  EXPECT_EQ(std::string(text, 64), std::string(64, 'n'));
  EXPECT_RUN_ERROR(read_text(text, 64),
                   error_report("Data format error in file USER", " 1273, Status  000E"));
}

// Commas, apostrophes and leading blanks are kept as text, the carriage return is not, and short
// lines are padded with blanks to the length asked for. A last line without a line end still
// counts as a line, so only the third read fails.
TEST_F(Records, ReadTextKeepsEverythingAndEndsAtTheInputsEnd) {
  use_console("  a,'b' \r\nlast");
  char text[10];
  read_text(text, 10);
  EXPECT_EQ(std::string(text, 10), "  a,'b'   ");
  read_text(text, 10);
  EXPECT_EQ(std::string(text, 10), "last      ");
  EXPECT_RUN_ERROR(read_text(text, 10),
                   error_report("Operation error in file USER", " 1298, Status  0003"));
}

}  // namespace
