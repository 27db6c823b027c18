#include <gtest/gtest.h>

#include <string>

#include "textio/memory_stream.h"

namespace {

// The characters a reader serves, with line ends as '|' and the end as '$'.
std::string served(const std::string& input, int max_line, bool stop_at_26) {
  MemoryStream stream(input);
  static LineReader reader;
  reader.reset(&stream, max_line, stop_at_26);
  std::string out;
  for (;;) {
    const int c = reader.get();
    if (c == LineReader::FILE_END) return out + "$";
    out += c == LineReader::LINE_END ? '|' : static_cast<char>(c);
  }
}

TEST(LineReader, LineEndsAndTheEndOfTheFile) {
  EXPECT_EQ(served("ab\ncd\n", 0, true), "ab|cd|$");
  EXPECT_EQ(served("ab\r\ncd", 0, true), "ab|cd|$");     // a last line without line end
  EXPECT_EQ(served("a\rb\r\r\n", 0, true), "a\rb\r|$");  // a lone CR is a character
  EXPECT_EQ(served("", 0, true), "$");
  EXPECT_EQ(served("ab\x1a"
                   "cd\nef\n",
                   0, true),
            "ab|$");  // byte 26 ends line and file
  EXPECT_EQ(served("\x1a", 0, true), "$");
  EXPECT_EQ(served("ab\x1a"
                   "c\n",
                   0, false),
            "ab\x1a"
            "c|$");  // only in disk files
}

TEST(LineReader, ALineBeyondTheLimitFails) {
  MemoryStream stream(std::string(4, 'x') + "\n");
  LineReader reader;
  reader.reset(&stream, 3, false);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.get(), 'x');
  EXPECT_EQ(reader.get(), LineReader::FILE_END);
  EXPECT_EQ(reader.status(), LineReader::Status::line_too_long);
}

}  // namespace
