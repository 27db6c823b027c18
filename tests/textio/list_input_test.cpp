#include "textio/list_input.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>

#include "reference_list_read.h"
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
  const struct {
    std::string input;
    int limit;  // the LineReader's (0: none)
  } too_long[] = {{"abcdef\n", 5},
                  {"'abcde\n", 5},
                  {"1 2 3 4\n", 5},
                  {"1.5.1x\n", 5},
                  {"x" + std::string(ListReader::HELD_LINE_LIMIT, ' ') + "\n", 0}};
  for (const auto& [input, limit] : too_long) {
    SCOPED_TRACE(input);
    MemoryStream in(input);
    LineReader lines;
    lines.reset(&in, limit, false);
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

// Serves its text in pieces of random length, so that values and line ends
// fall across the ends of the reader's buffer.
class ChoppedStream final : public Stream {
 public:
  ChoppedStream(std::string text, std::uint32_t seed) : text_(std::move(text)), random_(seed) {}
  long read(char* buf, long cap) override {
    const long left = static_cast<long>(text_.size() - pos_);
    const long n = std::min({cap, left, static_cast<long>(1 + random_() % 40)});
    text_.copy(buf, static_cast<std::size_t>(n), pos_);
    pos_ += static_cast<std::size_t>(n);
    return n;
  }
  bool write(const char*, long) override { return false; }
  bool close() override { return true; }

 private:
  std::string text_;
  std::size_t pos_ = 0;
  std::mt19937 random_;
};

std::string random_value(std::mt19937& random) {
  static const char* const odd[] = {
      "2*7",   "3*",   "*5",    "'a'", "1.5+3",        "abc",      "1.5.1", "+",
      ".",     "-.5",  "1e",    "1e+", "0*5",          "2**3",     "1-",    "1x",
      "1e400", "1e39", "4e-50", "-0",  "2147483648*1", "9*-2.5d-3"};
  if (random() % 8 == 0) return odd[random() % std::size(odd)];
  std::string t;
  if (random() % 4 == 0) t += "+-"[random() % 2];
  const int digits = static_cast<int>(random() % 24);
  for (int d = 0; d < digits; ++d) t += static_cast<char>('0' + random() % 10);
  if (random() % 2 != 0) t.insert(random() % (t.size() + 1), ".");
  if (random() % 3 == 0) {
    t += "EeDd-"[random() % 5];
    if (t.back() != '-' && random() % 2 != 0) t += "+-"[random() % 2];
    const int e = static_cast<int>(random() % (random() % 8 == 0 ? 6 : 3));
    for (int d = 0; d < e; ++d) t += static_cast<char>('0' + random() % 10);
  }
  return t;
}

// The reader's short path for common numbers gives, read for read, what the
// character-by-character procedure gives: values bit for bit, ends, codes,
// lines.
TEST(ListReader, ReadsAsTheCharacterByCharacterProcedure) {
  static const char* const separators[] = {" ", " ",  "  ", "\t",   ",",    " , ", ",,",
                                           "/", "\n", "\n", "\r\n", "\n\n", "\r",  "\x1a"};
  std::mt19937 random(20261222);
  long short_values = 0;
  for (int file = 0; file < 20000; ++file) {
    std::string text;
    const int n_values = 1 + static_cast<int>(random() % 30);
    for (int v = 0; v < n_values; ++v) {
      text += random_value(random);
      text += separators[random() % (std::size(separators) - (random() % 50 != 0))];
    }
    const std::uint32_t chop = random();
    ChoppedStream fast_in(text, chop), reference_in(text, chop);
    LineReader fast_lines, reference_lines;
    fast_lines.reset(&fast_in, 0, true);
    reference_lines.reset(&reference_in, 0, true);
    ListReader fast(fast_lines);
    reference::ListReader literal(reference_lines);
    for (int read = 0;; ++read) {
      SCOPED_TRACE(testing::Message() << "file " << file << " read " << read << ": " << text);
      float a = -1.0f, b = -2.0f, c = -1.0f, d = -2.0f;
      float* fast_items[] = {&a, &b};
      float* literal_items[] = {&c, &d};
      const ListReadResult f = fast.read(fast_items, 2);
      const ListReadResult l = literal.read(literal_items, 2);
      ASSERT_EQ(f.end, l.end);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(c));
      ASSERT_EQ(std::bit_cast<std::uint32_t>(b), std::bit_cast<std::uint32_t>(d));
      if (f.end != ListReadResult::End::complete) {
        ASSERT_EQ(f.code, l.code);
        ASSERT_EQ(f.kind, l.kind);
        ASSERT_EQ(f.line, l.line);
        break;
      }
      short_values += a != -1.0f;
    }
  }
  EXPECT_GT(short_values, 10000);  // the comparison did reach numbers
}

}  // namespace
