/*
 * Checks the reading of data files into times, values and errors, from text in memory up to whole
 * files. A table of cases gives each text with the samples or the error it must yield, and one
 * parameterised test runs them through parse_columns and parse_samples. Seeded files then go
 * through both this reader and quer4's own, and the two results are compared bit for bit. Further
 * tests hold the memory a parse may take, run in a child process under an address-space limit, and
 * the Reader's use of its file source and buffer. The last one covers the parsing of the column
 * and delimiter options.
 */
#include "datafile/data_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../batch/random_series.h"
#include "textio/memory_stream.h"
#include "textio/sample_reader.h"

namespace {

using datafile::Delimiter;

struct Expected {
  std::vector<double> times;
  std::vector<float> values;
  // Stays empty unless the case names an error column: a third column in the file is not taken up
  // by itself, as the case "header, commas" shows.
  std::vector<float> errors = {};
  // Rows left out for an empty, missing or non-finite field. "t,y\n1,2\n2,\n,4\n5,6\n" keeps two
  // rows and drops two.
  long dropped = 0;
};

// One file and what the reader must make of it: samples, or an error with
// its line, field and a part of its message.
struct Case {
  const char* name;
  // The literals are split after some hex escapes, as in "\x1a" "5 6\n", because such an escape
  // takes in every hex digit that follows it: joined up, the 5 would become part of the character.
  std::string text;
  const char* columns = nullptr;  // as given to --columns
  Delimiter delimiter = Delimiter::automatic;
  Expected want = {};
  long error_line = 0;  // an error is expected when this or error_text is set
  // Counted from 1; 0 stands for an error of the line as a whole, such as a column name that the
  // header lacks.
  int error_field = 0;
  // A case that expects an error must set this, since the test hands it to find() as it is.
  const char* error_text = nullptr;
  // The code expected unless a case gives its own, as the one with quoted text does (1281).
  int error_code = 1236;
};

// A header of n names c1 .. cn over one row.
std::string many_names(int n) {
  std::string header, row;
  for (int i = 1; i <= n; ++i) {
    // Commas go between the fields only, so the header and the row have exactly n fields each: n =
    // 3 gives "c1,c2,c3" over "1,1,1".
    if (i > 1) {
      header += ',';
      row += ',';
    }
    header += 'c';
    header += std::to_string(i);
    row += '1';
  }
  return header + "\n" + row + "\n";
}

// clang-format off
const Case cases[] = {
    {"blanks and tabs", "1 2\n2\t3\n 3  4 \n", nullptr, {}, {{1, 2, 3}, {2, 3, 4}}},
    {"crlf", "1 2\r\n2 3\r\n", nullptr, {}, {{1, 2}, {2, 3}}},
    {"byte order mark", "\xEF\xBB\xBF" "1 2\n2 3\n", nullptr, {}, {{1, 2}, {2, 3}}},
    {"comments", "# made by hand\n1 2\n  # more\n2 3 # the last\n", nullptr, {}, {{1, 2}, {2, 3}}},
    {"header, commas", "time,flux,flux_err\n1.5,2.5,0.1\n2.5,3.5,0.2\n", nullptr, {}, {{1.5, 2.5}, {2.5f, 3.5f}}},
    {"header, error column by name", "time,flux,flux_err\n1.5,2.5,0.1\n2.5,3.5,0.2\n", "time,flux,flux_err", {}, {{1.5, 2.5}, {2.5f, 3.5f}, {0.1f, 0.2f}}},
    {"names without regard to case", "Time Flux\n1 2\n", "time,FLUX", {}, {{1}, {2}}},
    {"columns by number", "a b c\n1 2 3\n4 5 6\n", "3,1", {}, {{3, 6}, {1, 4}}},
    {"quoted header and fields", "\"t\";\"y\"\n\"1\";\"2\"\n", "t,y", {}, {{1}, {2}}},
    // A delimiter between double quotes is part of its field, as CSV writers
    // quote it: the columns after it keep their names and numbers.
    {"a quoted name holding a comma", "\"date, BJD\",flux,err\n1,2,0.5\n4,5,0.5\n", "1,flux", {}, {{1, 4}, {2, 5}}},
    {"a quoted name holding blanks and a comma", "\"BJD, TDB\" flux err\n1 2 3\n4 5 6\n", "1,flux,err", {}, {{1, 4}, {2, 5}, {3, 6}}},
    {"a quoted name holding a semicolon", "\"a;b\";y\n1;2\n", "a;b,y", {}, {{1}, {2}}},
    {"a quoted field holding a decimal comma", "t,y\n1,\"2,5\"\n", nullptr, {}, {}, 2, 2, "(y): \"2,5\" is not a number; write decimal points"},
    {"an unmatched quote quotes nothing", "\"t,y\n1,2\n", nullptr, {}, {{1}, {2}}},
    // An empty field between two tabs is a field: it never takes the next
    // column's value (a row of as many tab-separated fields as the header
    // names); tabs that only align the columns are blanks.
    {"a tab-separated row keeps its empty field", "time\tflux\terr\n1\t2\t0.5\n2\t\t0.5\n3\t4\t0.5\n", "time,flux", {}, {{1, 3}, {2, 4}, {}, 1}},
    {"an empty field under blank-separated names", "time flux err\n1\t\t0.5\n2 3 0.5\n", "time,flux", {}, {{2}, {3}, {}, 1}},
    {"tabs aligning the columns are blanks", "temperature\tflux\n1\t\t2\n3\t\t4\n", nullptr, {}, {{1, 3}, {2, 4}}},
    {"semicolons with blanks", "1 ; 2\n3;4\n", nullptr, {}, {{1, 3}, {2, 4}}},
    {"semicolons, decimal comma", "t;y\n1,5;2\n", nullptr, {}, {}, 2, 1, "decimal points"},
    {"forced comma", "1, 2\n3 ,4\n", nullptr, Delimiter::comma, {{1, 3}, {2, 4}}},
    {"forced blanks keep a comma field", "1 2,5\n", nullptr, Delimiter::blanks, {}, 1, 2, "\"2,5\" is not a number"},
    {"empty fields dropped", "t,y\n1,2\n2,\n,4\n5,6\n", nullptr, {}, {{1, 5}, {2, 6}, {}, 2}},
    {"non-finite values dropped", "t y\n1 2\n2 nan\n3 -Inf\ninf 1\n4 5\n", nullptr, {}, {{1, 4}, {2, 5}, {}, 3}},
    {"nan without a header", "1 2\n2 NaN\n3 4\n", nullptr, {}, {{1, 3}, {2, 4}, {}, 1}},
    {"short row dropped", "t y\n1 2\n3\n4 5\n", nullptr, {}, {{1, 4}, {2, 5}, {}, 1}},
    {"times keep double precision", "t y\n2460000.123456789 1\n", nullptr, {}, {{2460000.123456789}, {1}}},
    {"quer4's number syntax", "t y\n1.5D2 1.5-3\n", nullptr, {}, {{150}, {0.0015f}}},
    {"a word among the data", "t y\n1 2\n3 x4\n", nullptr, {}, {}, 3, 2, "(y): \"x4\""},
    {"a date for a time", "date,y\n1749-01-15,2\n", nullptr, {}, {}, 2, 1, "\"1749-01-15\" is not a number; write the times as numbers (days, Julian dates, decimal years)"},
    {"a clock time for a time", "t y\n12:30 2\n", nullptr, {}, {}, 2, 1, "not a number; write the times as numbers"},
    {"value beyond single precision", "t y\n1 1e39\n", nullptr, {}, {}, 2, 2, "beyond single precision"},
    // A number beyond double precision is a number too large, not a NaN or
    // an infinity to leave out: refused, as quer4 refuses it.
    {"value beyond double precision", "t y\n1 2\n2 1e400\n", nullptr, {}, {}, 3, 2, "(y): \"1e400\" lies beyond single precision"},
    {"error beyond double precision", "t y e\n1 2 0.1\n2 3 -1e999\n", "t,y,e", {}, {}, 3, 3, "(e): \"-1e999\" lies beyond single precision"},
    {"time beyond double precision", "t y\n1 2\n1e400 3\n", nullptr, {}, {}, 3, 1, "(t): \"1e400\" lies beyond double precision"},
    {"beyond double precision without a header", "1 2\n2 1e400\n3 4\n", nullptr, {}, {}, 2, 2, "Data format error in line 2, field 2: \"1e400\" lies beyond single precision"},
    {"decimal commas on every line", "\n3,5 4,2\n4,5 3,1\n5,5 4,4\n", nullptr, {}, {}, 2, 1, "field 1: \"3,5\" has a decimal comma"},
    {"decimal commas after a header", "t y\n3,5 4,2\n", nullptr, {}, {}, 2, 1, "decimal points"},
    {"decimal commas after a comma header", "t,y\n3,5 4,2\n", nullptr, {}, {}, 2, 0, "decimal commas"},
    {"blank-separated names over commas", "t y\n1,2\n", nullptr, {}, {{1}, {2}}},
    {"decimal comma in a blank-separated field", "t y\n3.5 4,2\n", nullptr, {}, {}, 2, 2, "decimal points"},
    {"integer pairs by commas are no decimal commas", "1,5\n2,6\n3,4\n", nullptr, {}, {{1, 2, 3}, {5, 6, 4}}},
    {"unknown column name", "t y\n1 2\n", "t,flux", {}, {}, 1, 0, "no column named \"flux\""},
    {"a very long name", "t " + std::string(100'000, 'y') + "\n1 x\n", nullptr, {}, {}, 2, 2, "field 2 (yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy): \"x\" is not a number"},
    {"unknown column among many names", many_names(100'000), "t,flux", {}, {}, 1, 0, "the header names c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, c16, c17, c18, c19, c20 and 99980 more"},
    // The file's text in a message cannot move the cursor or end the line.
    {"control characters of a field shown escaped", "t y\n1 2\x1b[2J\r\n", nullptr, {}, {}, 2, 2, "(y): \"2\\x1B[2J\" is not a number"},
    {"control characters of the header shown escaped", "t\x07 y\n1 2\n", "t,y", {}, {}, 1, 0, "no column named \"t\"; the header names t\\x07, y"},
    {"name without a header", "1 2\n", "t,y", {}, {}, 1, 0, "no header"},
    {"names in a comment are no header", "# time flux\n1 2\n", "time,flux", {}, {}, 1, 0, "no header (the first line that is no comment, naming the columns): give the columns by number"},
    {"column beyond the header", "t y\n1 2\n", "1,3", {}, {}, 1, 0, "header names 2"},
    {"only a header", "time flux\n", nullptr, {}, {{}, {}}},
    {"empty file", "", nullptr, {}, {{}, {}}},
    // quer4's own forms, read as quer4 reads them.
    {"a value on the next line", "1\n2\n3 4\n", nullptr, {}, {{1, 3}, {2, 4}}},
    {"repeat count and nulls", "2*7\n1,,\n3 /\n", nullptr, {}, {{7, 1, 3}, {7, 0, 0}}},
    {"extra fields skipped", "1 2 extra 99\n3 4\n", nullptr, {}, {{1, 3}, {2, 4}}},
    {"end-of-file mark", "1 2\n3 4\x1a" "5 6\n", nullptr, {}, {{1, 3}, {2, 4}}},
    {"quoted text fails as quer4 fails", "1 2\n'a' 3\n", nullptr, {}, {}, 2, 1, "List directed", 1281},
    {"bad number fails as quer4 fails", "1 2\n3 4x\n", nullptr, {}, {}, 2, 2, "Data format"},
};
// clang-format on

class Reading : public testing::TestWithParam<Case> {};

// Runs one case. Since c.want and the error fields share one struct, the error fields decide which
// half of the checks applies, and the error half returns before the samples are looked at.
TEST_P(Reading, GivesTheSamplesOrTheError) {
  const Case& c = GetParam();
  datafile::ReadOptions options;
  options.delimiter = c.delimiter;
  // Without a column list options.columns stays unset and the reader picks the columns itself,
  // which in these cases are the first for the time and the second for the value.
  if (c.columns != nullptr) {
    datafile::Columns columns;
    std::string why;
    // The list itself must parse in every case. A name the file does not have, as in "t,flux" over
    // the header "t y", is an error of parse_samples and not of this call.
    ASSERT_TRUE(datafile::parse_columns(c.columns, columns, why)) << why;
    options.columns = columns;
  }
  datafile::Samples s;
  datafile::ReadError e;
  const bool ok = datafile::parse_samples(c.text, options, s, e);
  if (c.error_line != 0 || c.error_text != nullptr) {
    ASSERT_FALSE(ok) << "read " << s.times.size() << " samples";
    EXPECT_EQ(e.line, c.error_line) << e.message;
    EXPECT_EQ(e.field, c.error_field) << e.message;
    EXPECT_EQ(e.code, c.error_code) << e.message;
    EXPECT_NE(e.message.find(c.error_text), std::string::npos) << e.message.substr(0, 400);
    // The cases with a name of 100,000 characters and with 100,000 names put this bound to the
    // test: a message that quoted either in full would be far longer.
    EXPECT_LT(e.message.size(), 400u) << "a message of one line a terminal can show";
    return;
  }
  ASSERT_TRUE(ok) << e.message;
  EXPECT_EQ(s.times, c.want.times);
  EXPECT_EQ(s.values, c.want.values);
  EXPECT_EQ(s.errors, c.want.errors);
  EXPECT_EQ(s.rows_dropped, c.want.dropped);
  // No sample limit is set here, so the rows given equal the rows kept. Dropped rows are not among
  // them.
  EXPECT_EQ(s.rows_given, static_cast<long>(c.want.times.size()));
}

// googletest accepts only letters, digits and underscores in these names and wants each to be
// unique. "header, commas" becomes "header__commas", so two case names must differ in more than
// their punctuation.
INSTANTIATE_TEST_SUITE_P(EveryForm, Reading, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n) {
                             // isalnum is undefined for negative values, which a plain char may
                             // hold, hence the cast.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

TEST(Reading, FirstDroppedLineIsNamed) {
  datafile::Samples s;
  datafile::ReadError e;
  ASSERT_TRUE(datafile::parse_samples("t y\n1 2\n\n3 nan\n4\n", {}, s, e));
  EXPECT_EQ(s.rows_dropped, 2);
  EXPECT_EQ(s.first_dropped_line, 4);
}

// quer4's reader, bit for bit: the times before their rounding and the values.
struct Bits {
  // Kept as integers so that equality means the same bits: as floating-point numbers 0.0 and -0.0
  // would compare equal, and a NaN would differ from itself.
  std::vector<std::uint64_t> times;
  std::vector<std::uint32_t> values;
  long given = 0;
  bool operator==(const Bits&) const = default;
};

// Reads text with quer4's read_samples into buffers of capacity entries. Only the first n_stored
// entries are copied out, as the rest of the buffers holds no samples. The times come from the
// double array, not from the floats in t.
Bits by_quer4(const std::string& text, int capacity) {
  std::vector<float> t(static_cast<std::size_t>(capacity)), y(t.size());
  std::vector<double> exact(t.size());
  MemoryStream stream(text);
  const SampleReadOutcome r =
      read_samples(stream, t.data(), exact.data(), y.data(), capacity, 1 << 30);
  EXPECT_FALSE(r.failed);
  Bits b;
  for (int i = 0; i < r.n_stored; ++i) {
    b.times.push_back(std::bit_cast<std::uint64_t>(exact[static_cast<std::size_t>(i)]));
    b.values.push_back(std::bit_cast<std::uint32_t>(y[static_cast<std::size_t>(i)]));
  }
  b.given = r.n_given;
  return b;
}

// The counterpart of by_quer4 for the reader under test. It builds the same Bits, so that one
// comparison covers the times, the values and the count of rows given.
Bits by_reader(const std::string& text, long max_samples) {
  datafile::ReadOptions options;
  options.max_samples = max_samples;
  datafile::Samples s;
  datafile::ReadError e;
  EXPECT_TRUE(datafile::parse_samples(text, options, s, e)) << e.message;
  Bits b;
  for (std::size_t i = 0; i < s.times.size(); ++i) {
    b.times.push_back(std::bit_cast<std::uint64_t>(s.times[i]));
    b.values.push_back(std::bit_cast<std::uint32_t>(s.values[i]));
  }
  b.given = s.rows_given;
  return b;
}

TEST(SameAsQuer4, SeededFilesInEveryWrittenFormGiveQuer4sSamples) {
  std::mt19937_64 rng(20261224);
  for (int i = 0; i < 300; ++i) {
    const std::string text = batch_test::random_data_file(rng);
    // Adds the index of the file to a failure's output, since the comparisons below do not say
    // which of the 300 files they were on.
    SCOPED_TRACE(i);
    EXPECT_EQ(by_reader(text, 512), by_quer4(text, 512));
    // The second pass gives the reader 0 for its limit and quer4 a buffer of 65536 samples, so
    // files of more than 512 samples are compared beyond that point too.
    EXPECT_EQ(by_reader(text, 0), by_quer4(text, 1 << 16));
  }
}

TEST(SameAsQuer4, MaxSamplesStopsWhereQuer4Stops) {
  // quer4 never reads past its 512th sample, so what follows cannot fail it.
  std::string text;
  for (int i = 0; i < 600; ++i) text += std::to_string(i) + " " + std::to_string(i % 7) + "\n";
  const std::string spoilt = text + "not a number\n";
  const Bits first = by_reader(spoilt, 512);
  EXPECT_EQ(first.times.size(), 512u);
  EXPECT_EQ(first, by_quer4(spoilt, 512));
  datafile::Samples s;
  datafile::ReadError e;
  EXPECT_FALSE(datafile::parse_samples(spoilt, {}, s, e));
  EXPECT_EQ(e.line, 601);
  ASSERT_TRUE(datafile::parse_samples(text, {}, s, e));
  EXPECT_EQ(s.times.size(), 600u);
}

// Reads text with no more than `room` bytes of address space beyond what the
// process holds: exits 0 when it gave its samples.
[[noreturn]] void read_in_little_room(const std::string& text, rlim_t room) {
  long pages = 0;
  // The first number in statm is the size of the whole address space in pages, the same quantity
  // that RLIMIT_AS bounds. The second, the resident size, would be too small a base.
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  const rlimit limit{now + room, now + room};
  // This binds the whole process, and with the hard limit lowered too an ordinary process cannot
  // raise it again. The function must therefore run only in the child that EXPECT_EXIT starts.
  setrlimit(RLIMIT_AS, &limit);
  datafile::Samples s;
  datafile::ReadError e;
  const bool ok = datafile::parse_samples(text, {}, s, e);
  // Both callers' texts hold three samples. _Exit ends the child at once, without running
  // destructors or exit handlers under the tight limit.
  std::_Exit(ok && s.times.size() == 3 ? 0 : 1);
}

TEST(Limits, ARowOfMillionsOfFieldsTakesNoMemoryForThem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
  // 8 million fields in one row (16 MB): the reader keeps those it uses
  // (it kept every one, 16 bytes each, 128 to 256 MB).
  std::string text = "t,y\n1,2";
  for (int i = 0; i < 8'000'000; ++i) text += ",x";
  text += "\n2,3\n3,1\n";
  // The text exists before the child measures its size, so its 16 MB do not count against the
  // room. The 64 MiB left are less than the 128 MB that 16 bytes for each field would take.
  EXPECT_EXIT(read_in_little_room(text, 64u << 20), testing::ExitedWithCode(0), "");
}

TEST(Limits, MillionsOfBlankLinesTakeNoMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
  // 8 million blank lines (8 MB) in a file of quer4's form: room is made for
  // as many samples as lines that hold anything (it was made for every line,
  // 16 bytes each: 128 MB).
  const std::string text = "0 1\n1 0\n" + std::string(8'000'000, '\n') + " \t\r\n2 1\n";
  EXPECT_EXIT(read_in_little_room(text, 64u << 20), testing::ExitedWithCode(0), "");
}

// Once two samples are stored the reader goes on counting: the rows 5 6 and 7 8 add to rows_given,
// while the comment between them does not.
TEST(Limits, MaxSamplesInATableCountsTheRest) {
  datafile::ReadOptions options;
  options.max_samples = 2;
  datafile::Samples s;
  datafile::ReadError e;
  ASSERT_TRUE(datafile::parse_samples("t y\n1 2\n3 4\n5 6\n# c\n7 8\n", options, s, e));
  EXPECT_EQ(s.times, (std::vector<double>{1, 3}));
  EXPECT_EQ(s.rows_given, 4);
}

// Files in memory, for the Reader.
class MemoryFiles final : public datafile::FileSource {
 public:
  std::map<std::string, std::string> files;
  // The greatest capacity that a buffer had after a file was copied into it, over all reads from
  // this source.
  std::size_t largest_buffer = 0;
  bool read_file(const std::string& path, std::string& bytes,
                 datafile::FileFailure& failure) override {
    const auto it = files.find(path);
    if (it == files.end()) {
      failure = {ErrorKind::file_not_found, error_code::old_file_missing, "opening the file"};
      return false;
    }
    // assign copies into the caller's string and can reuse the memory it already holds, so the
    // capacity taken next tells of the buffer handed in as well as of this file's size.
    bytes.assign(it->second);
    largest_buffer = std::max(largest_buffer, bytes.capacity());
    return true;
  }
};

TEST(Reader, ReadsThroughItsSourceAndSaysWhyAFileFailed) {
  MemoryFiles files;
  files.files["a.csv"] = "time,flux\n1,2\n";
  datafile::Reader reader(files);
  datafile::Samples s;
  datafile::ReadError e;
  ASSERT_TRUE(reader.read("a.csv", {}, s, e));
  EXPECT_EQ(s.values, (std::vector<float>{2}));
  EXPECT_FALSE(reader.read("b.csv", {}, s, e));
  EXPECT_EQ(e.code, 1032);
  EXPECT_EQ(datafile::status_name(e.kind), "file_not_found");
  // The text that the source put last in its failure, "opening the file", ends the message after
  // the words for the kind of error.
  EXPECT_EQ(e.message, "File not found error opening the file");
}

TEST(Reader, GivesBackAVeryLargeBuffer) {
  MemoryFiles files;
  std::string big;
  while (big.size() <= datafile::Reader::keep_bytes) big += "1 2\n";
  // The loop stops at the first size above keep_bytes, at most four bytes over it, so this file
  // lies just beyond the limit.
  files.files["big"] = big;
  files.files["small"] = "1 2\n";
  datafile::Reader reader(files);
  datafile::Samples s;
  datafile::ReadError e;
  ASSERT_TRUE(reader.read("big", {}, s, e));
  ASSERT_TRUE(reader.read("small", {}, s, e));
  // The small file was read into a fresh buffer, not the large one.
  EXPECT_LT(files.largest_buffer, 2 * big.size());
}

// A Reader built without a source reads from the disk. A directory in place of a file and a path
// through a missing directory must fail with different codes.
TEST(Reader, DiskFilesRefuseADirectory) {
  datafile::Reader reader;
  datafile::Samples s;
  datafile::ReadError e;
  EXPECT_FALSE(reader.read("/", {}, s, e));
  EXPECT_EQ(e.code, 1035);
  EXPECT_FALSE(reader.read("/nonexistent-dir-of-quer4/x.dat", {}, s, e));
  EXPECT_EQ(e.code, 1033);
}

TEST(Options, ColumnsAndDelimiters) {
  datafile::Columns c;
  std::string why;
  // The items are time, value and error in that order. Blanks around an item are ignored, and
  // digits make a column number while other text makes a name.
  ASSERT_TRUE(datafile::parse_columns("2, flux ,3", c, why));
  EXPECT_EQ(c.time.number, 2);
  EXPECT_EQ(c.value.name, "flux");
  ASSERT_TRUE(c.error.has_value());
  EXPECT_EQ(c.error->number, 3);
  // Refused are fewer than two or more than three items, the number 0 (columns count from 1) and
  // an empty item. The entries with control characters break one of these rules too, so that their
  // text turns up in the reason.
  for (const char* bad : {"1", "1,2,3,4", "0,1", "1,,2", "", "\nt", "1,\x1b[2J,", "0\r"}) {
    EXPECT_FALSE(datafile::parse_columns(bad, c, why)) << bad;
    EXPECT_FALSE(why.empty());
    // The text shown in the reason cannot end its line or move the cursor.
    EXPECT_TRUE(std::none_of(why.begin(), why.end(), [](char ch) {
      return static_cast<unsigned char>(ch) < 0x20;
    })) << why;
  }
  ASSERT_FALSE(datafile::parse_columns("\nt", c, why));
  EXPECT_NE(why.find("\"\\x0At\""), std::string::npos) << why;
  Delimiter d{};
  // Several spellings may mean one delimiter: "blank" and "tab" both give blanks.
  for (const auto& [text, want] : std::map<std::string, Delimiter>{{"auto", Delimiter::automatic},
                                                                   {"comma", Delimiter::comma},
                                                                   {";", Delimiter::semicolon},
                                                                   {"blank", Delimiter::blanks},
                                                                   {"tab", Delimiter::blanks}}) {
    ASSERT_TRUE(datafile::parse_delimiter(text, d)) << text;
    EXPECT_EQ(d, want) << text;
  }
  EXPECT_FALSE(datafile::parse_delimiter("pipe", d));
}

}  // namespace
