#include "textio/list_input.h"

#include <gtest/gtest.h>

#include <string>

#include "textio/memory_stream.h"

namespace {

// A value is refused at the character after which it can no longer be a
// number; the reader is left just after that character.
TEST(ListReader, RefusesAValueAtTheCharacterThatRulesItOut) {
  const struct {
    std::string input;
    int code;
    int next;  // what the stream serves after the refusal
  } cases[] = {
      {"1x*5 rest\n", 1236, '*'},      {std::string("\0\0\0", 3), 1236, '\0'},
      {"1.5.1 2\n", 1236, '1'},        {"1.5+3 2\n", 1236, '3'},
      {"2*ab\n", 1236, 'b'},           {"1'a' 2\n", 1236, 'a'},
      {"1.5*2\n", 1282, '2'},          {"'a' 2\n", 1281, 'a'},
      {"2147483648*0.5\n", 1282, '0'}, {"99999999999999999999*1\n", 1282, '1'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    MemoryStream in(c.input);
    LineReader lines;
    lines.reset(&in, 0, true);
    ListReader reader(lines);
    float a = 0, b = 0;
    float* items[] = {&a, &b};
    const ListReadResult r = reader.read(items, 2);
    EXPECT_EQ(r.end, ListReadResult::End::failed);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.line, 1);
    EXPECT_EQ(lines.get(), c.next);
  }
}

TEST(ListReader, RepeatCountsUpToTheLargest32BitInteger) {
  MemoryStream in("2147483647*0.5\n0002*3\n");
  LineReader lines;
  lines.reset(&in, 0, true);
  ListReader reader(lines);
  float a = 0, b = 0;
  float* items[] = {&a, &b};
  EXPECT_EQ(reader.read(items, 2).end, ListReadResult::End::complete);
  EXPECT_EQ(a, 0.5f);
  EXPECT_EQ(b, 0.5f);
  EXPECT_EQ(reader.read(items, 2).end, ListReadResult::End::complete);
  EXPECT_EQ(a, 3.0f);
  EXPECT_EQ(b, 3.0f);
}

// A reader of whole lines judges a line only once it is read to its end: a
// line beyond the limit fails as such, whatever its first characters are.
TEST(ListReader, WholeLinesFailAsTooLongWhateverTheyHold) {
  for (const char* input : {"abcdef\n", "'abcde\n", "1 2 3 4\n", "1.5.1x\n"}) {
    SCOPED_TRACE(input);
    MemoryStream in(input);
    LineReader lines;
    lines.reset(&in, 5, false);
    ListReader reader(lines, true);
    float a = 0;
    float* items[] = {&a};
    const ListReadResult r = reader.read(items, 1);
    EXPECT_EQ(r.end, ListReadResult::End::failed);
    EXPECT_EQ(r.kind, ErrorKind::data_format);
    EXPECT_EQ(r.code, 1273);
  }
  // Lines within the limit read as they would character by character.
  MemoryStream in("\n  \n1, \n,2 9\n7");
  LineReader lines;
  lines.reset(&in, 5, false);
  ListReader reader(lines, true);
  float a = -1, b = -2, c = -3;
  float* items[] = {&a, &b, &c};
  EXPECT_EQ(reader.read(items, 3).end, ListReadResult::End::complete);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, -2);  // a null: two commas with only blanks and a line end between
  EXPECT_EQ(c, 2);
  EXPECT_EQ(reader.line(), 5);
  const ListReadResult last = reader.read(items, 3);
  EXPECT_EQ(last.end, ListReadResult::End::end_of_file);
  EXPECT_EQ(a, 7);
}

}  // namespace
