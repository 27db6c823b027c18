/*
 * Checks read_samples, which fills arrays of times and values from a stream, mainly by giving the
 * same bytes to load_samples through a connected unit and comparing the two results bit for bit.
 * Tables of inputs cover accepted forms, the end of the file and refused forms. Further tests call
 * read_samples alone for its limits, double precision times, failing and endless streams, and use
 * from several threads. The last ones call load_samples on console input, where a sample counts
 * only once its read is complete.
 */
#include "textio/sample_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "series/samples.h"
#include "textio/memory_stream.h"
#include "textio/records.h"
#include "textio/units.h"
#include "textio_fixture.h"

namespace fs = std::filesystem;

namespace {

using Pairs = std::vector<std::pair<float, float>>;

// What a reading gave: every slot of both arrays, bit for bit, the count and
// the error report (empty when there was none).
struct Loaded {
  // Bit patterns instead of floats keep -0 apart from 0, which an ordinary comparison would treat
  // as equal.
  std::vector<std::uint32_t> times, values;
  int n = 0;
  std::string report;
  bool operator==(const Loaded&) const = default;
};

// The status is the number of the error kind in four hex digits, and the code is padded to five
// places, so 1236 becomes " 1236" as error_report expects it.
std::string io_report(ErrorKind kind, int code, const std::string& unit_name) {
  char code_part[32];
  std::snprintf(code_part, sizeof code_part, "%5d, Status  %04X", code, static_cast<int>(kind));
  return error_report(std::string(error_words(kind)) + " error in file " + unit_name, code_part);
}

// Runs each test in a fresh directory; the data file is data.txt.
class SampleReading : public TextioTestInDirectory {
 protected:
  SampleReading() : TextioTestInDirectory("sample_reader") {}

  // The program's way: data.txt connected as unit 4, load_samples.
  Loaded by_load_samples(const std::string& bytes) {
    use_console("");
    // Binary mode keeps carriage returns and byte 26 as given. The temporary stream closes at the
    // end of this statement, so the bytes are in the file before the unit is opened.
    std::ofstream("data.txt", std::ios::binary) << bytes;
    SampleSeries s;
    Loaded got;
    try {
      open_unit(4, "data.txt", OpenStatus::old_file);
      load_samples(4, &s.t(1), &s.y(1), MAX_SAMPLES, s.n_samples);
      close_unit(4);
    } catch (const RunEnded&) {
      // The screen is taken only when the run ended by an error, so a normal reading leaves the
      // report empty. The samples stored before the error are still collected below.
      got.report = screen();
    }
    for (int i = 1; i <= MAX_SAMPLES; ++i) {
      got.times.push_back(std::bit_cast<std::uint32_t>(s.t(i)));
      got.values.push_back(std::bit_cast<std::uint32_t>(s.y(i)));
    }
    got.n = s.n_samples;
    return got;
  }

  // The same reading from memory. A stream has no file name, so the report is built with the name
  // that the other way would show. line, when asked for, gets the failing line, or 0 without a
  // failure.
  static Loaded by_read_samples(const std::string& bytes, long* line = nullptr) {
    MemoryStream in(bytes);
    float t[MAX_SAMPLES] = {}, y[MAX_SAMPLES] = {};
    const SampleReadOutcome r = read_samples(in, t, y, MAX_SAMPLES, MAX_SAMPLES);
    Loaded got;
    for (int i = 0; i < MAX_SAMPLES; ++i) {
      got.times.push_back(std::bit_cast<std::uint32_t>(t[i]));
      got.values.push_back(std::bit_cast<std::uint32_t>(y[i]));
    }
    got.n = r.n_stored;
    // With the capacity equal to the count limit, no sample can be counted without being stored.
    EXPECT_EQ(r.n_given, r.n_stored);
    if (r.failed) got.report = io_report(r.kind, r.code, "data.txt");
    if (line != nullptr) *line = r.failed ? r.line : 0;
    return got;
  }
};

void expect_samples(const Loaded& got, const Pairs& expected) {
  // Stops before the loop when the counts differ, so that a wrong count is reported once and not
  // as a series of wrong samples.
  ASSERT_EQ(got.n, static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(got.times[i], std::bit_cast<std::uint32_t>(expected[i].first)) << "sample " << i + 1;
    EXPECT_EQ(got.values[i], std::bit_cast<std::uint32_t>(expected[i].second))
        << "sample " << i + 1;
  }
}

// Every accepted form of the user documentation, each followed by another
// sample on the next line, which must start there.
TEST_F(SampleReading, AcceptedFormsGiveTheProgramsSamples) {
  // In "125-1" the minus after the digits starts an exponent, giving 125 x 10^-1 = 12.5. In "1,5
  // 3" the comma separates two items and the 3 is dropped with the rest of the line. The 0 in
  // "12.5,," and "12.5 /" is what the array held before, as a null stores nothing. 1.5e-46 is less
  // than half the smallest float, about 1.4e-45, and rounds to 0.
  const struct {
    const char* lines;
    Pairs expected;  // before the sample (3, 4) that follows
  } cases[] = {
      {"12.5 0.731", {{12.5f, 0.731f}}},
      {"12.5,0.731", {{12.5f, 0.731f}}},
      {"12.5 , 0.731", {{12.5f, 0.731f}}},
      {"12.5\t0.731", {{12.5f, 0.731f}}},
      {"1.25E+01 7.31e-1", {{12.5f, 0.731f}}},
      {"1.25D1 7.31d-1", {{12.5f, 0.731f}}},
      {"125-1 731-3", {{12.5f, 0.731f}}},
      {"12.5 0.731 extra 99", {{12.5f, 0.731f}}},
      {"12.5\n0.731 9", {{12.5f, 0.731f}}},
      {"2*7", {{7.0f, 7.0f}}},
      {",0.731", {{0.0f, 0.731f}}},
      {"12.5,,", {{12.5f, 0.0f}}},
      {"12.5 /", {{12.5f, 0.0f}}},
      {"1,5 3", {{1.0f, 5.0f}}},
      {"\n  \n\t\n1 2\n\n", {{1.0f, 2.0f}}},
      {"1 2\r\n5 6\r", {{1.0f, 2.0f}, {5.0f, 6.0f}}},
      {"1.5e-46 -0", {{0.0f, -0.0f}}},
      {"3.4028234e38 1.4e-45", {{3.4028234e38f, 1.4e-45f}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string data = std::string(c.lines) + "\n3 4\n";
    const Loaded got = by_read_samples(data);
    EXPECT_EQ(got, by_load_samples(data));
    Pairs expected = c.expected;
    expected.push_back({3.0f, 4.0f});
    expect_samples(got, expected);
    EXPECT_EQ(got.report, "");
  }
}

// How the end of the file ends the series.
TEST_F(SampleReading, TheEndOfTheFileEndsTheSeries) {
  // One literal is split after \x1a because a 4 right behind it would be taken as another hex
  // digit of the escape.
  const struct {
    std::string data;
    Pairs expected;
  } cases[] = {
      {"", {}},
      {"1 2\n3 4", {{1, 2}, {3, 4}}},                 // a last line without line end
      {"1 2\n3", {{1, 2}}},                           // a time without a value
      {"1 2\n3 4\x1a 5 6\n7 8\n", {{1, 2}, {3, 4}}},  // byte 26 ends line and file
      {"1 2\n3\x1a"
       "4\n",
       {{1, 2}}},
      {"\x1a", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    const Loaded got = by_read_samples(c.data);
    EXPECT_EQ(got, by_load_samples(c.data));
    expect_samples(got, c.expected);
  }
}

// Every refused form of the user documentation, on the second line, and
// some more: the same report as the program's, and the line it stands on.
TEST_F(SampleReading, RefusedFormsGiveTheProgramsReport) {
  // A plus sign, unlike a minus, cannot start an exponent without a letter, so "1.5+3" is refused.
  // A number too large for a float gets the same code as text that is no number. The last case
  // gives its length, since the NUL would otherwise end the string.
  const struct {
    std::string line;
    ErrorKind kind;
    int code;
  } cases[] = {
      {"1.5+3 0.7", ErrorKind::data_format, 1236},
      {"1.5.1 0.7", ErrorKind::data_format, 1236},
      {"time value", ErrorKind::data_format, 1236},
      {"1.5e39 0.7", ErrorKind::data_format, 1236},
      {"0.7 -3.5e38", ErrorKind::data_format, 1236},
      {"'first' 0.7", ErrorKind::list_directed, 1281},
      {"0*5 0.7", ErrorKind::list_directed, 1282},
      {"*5 0.7", ErrorKind::list_directed, 1282},
      {"1.5*2 0.7", ErrorKind::list_directed, 1282},
      {"2**3", ErrorKind::list_directed, 1282},
      {std::string("1 \0", 3), ErrorKind::data_format, 1236},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string data = "1 2\n" + c.line + "\n3 4\n";
    long line = 0;
    const Loaded got = by_read_samples(data, &line);
    EXPECT_EQ(got, by_load_samples(data));
    EXPECT_EQ(got.report, io_report(c.kind, c.code, "data.txt"));
    EXPECT_EQ(got.n, 1);
    EXPECT_EQ(line, 2);
  }
}

// Samples beyond the capacity are still counted, up to the limit: capacity 3 and limit 5 on six
// samples store 3 and give 5. A limit of 0 reads nothing, whatever the capacity.
TEST(ReadSamples, StoresUpToCapacityAndCountsUpToTheLimit) {
  std::string data;
  for (int i = 1; i <= 6; ++i) data += std::to_string(i) + " " + std::to_string(10 * i) + "\n";
  const struct {
    int capacity, count_limit, n_stored, n_given;
  } cases[] = {{8, 8, 6, 6}, {3, 8, 3, 6}, {3, 5, 3, 5}, {8, 4, 4, 4}, {0, 8, 0, 6}, {2, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.capacity << " " << c.count_limit);
    MemoryStream in(data);
    // The arrays start at -1, a value not in the data, so a write past the stored samples would
    // show.
    float t[9], y[9];
    std::fill(t, t + 9, -1.0f);
    std::fill(y, y + 9, -1.0f);
    const SampleReadOutcome r = read_samples(in, t, y, c.capacity, c.count_limit);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.n_stored, c.n_stored);
    EXPECT_EQ(r.n_given, c.n_given);
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(t[i], i < c.n_stored ? i + 1 : -1.0f) << i;  // nothing beyond the capacity
      EXPECT_EQ(y[i], i < c.n_stored ? 10 * (i + 1) : -1.0f) << i;
    }
  }
}

TEST(ReadSamples, ARefusedValueFailsOnlyWithinTheCapacity) {
  // The fourth sample, on line 6, is refused; the limit stops before it.
  const std::string data = "1 1\n2 2\n\n3 3\n\n4 x\n5 5\n";
  const struct {
    int capacity, count_limit;
    bool failed;
    int n_given;
  } cases[] = {{4, 8, true, 3}, {8, 8, true, 3}, {3, 8, false, 3}, {4, 3, false, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.capacity << " " << c.count_limit);
    MemoryStream in(data);
    float t[8] = {}, y[8] = {};
    const SampleReadOutcome r = read_samples(in, t, y, c.capacity, c.count_limit);
    EXPECT_EQ(r.failed, c.failed);
    EXPECT_EQ(r.n_given, c.n_given);
    EXPECT_EQ(r.n_stored, 3);
    if (c.failed) {
      EXPECT_EQ(r.kind, ErrorKind::data_format);
      EXPECT_EQ(r.code, 1236);
      EXPECT_EQ(r.line, 6);
    }
  }
}

// Near 2460123 neighbouring floats are 0.25 apart, so 2460123.51234 becomes 2460123.5 as a float,
// while 2460123.75 survives unchanged.
TEST(ReadSamples, KeepsTheTimesBeforeTheirRoundingWhenAsked) {
  // A Julian date keeps its fraction in double precision only; a repeat
  // gives its value to both items, a null and a slash leave the time as it was.
  const struct {
    const char* line;
    double exact;
    float time;
  } cases[] = {{"2460123.51234 0.5", 2460123.51234, 2460123.5f},
               {"2*2460123.75", 2460123.75, 2460123.75f},
               {"1.5D-1, 7", 0.15, 0.15f},
               {",0.731", -1.0, -1.0f},
               {"/", -1.0, -1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    MemoryStream in(std::string(c.line) + "\n");
    float t[1] = {-1.0f}, y[1] = {-1.0f};
    // Both forms of the time start at -1, so the null and slash cases show that neither is
    // touched, though the sample still counts.
    double exact[1] = {-1.0};
    const SampleReadOutcome r = read_samples(in, t, exact, y, 1, 1);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.n_stored, 1);
    EXPECT_EQ(exact[0], c.exact);
    EXPECT_EQ(t[0], c.time);
    EXPECT_EQ(t[0], static_cast<float>(exact[0]));  // the same number, rounded
  }
}

// Serves its text, then fails.
class FailingStream final : public Stream {
 public:
  explicit FailingStream(std::string text) : text_(std::move(text)) {}
  // Gives the text in a single piece, cut to cap, so the text must fit the reader's buffer. The
  // second call returns -1 for a failure, where 0 would mean the end.
  long read(char* buf, long cap) override {
    if (done_) return -1;
    done_ = true;
    const long n = std::min(cap, static_cast<long>(text_.size()));
    std::copy(text_.data(), text_.data() + n, buf);
    return n;
  }
  bool write(const char*, long) override { return false; }
  bool close() override { return true; }

 private:
  std::string text_;
  bool done_ = false;
};

TEST(ReadSamples, AFailingStreamIsAFileSystemError) {
  // The failure is met where the end of the file would have been.
  const struct {
    const char* text;
    int n_stored;
    long line;
  } cases[] = {{"1 2\n3 4\n", 2, 3}, {"1 2\n3 4", 1, 2}, {"1 2\n3", 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FailingStream in(c.text);
    float t[4] = {}, y[4] = {};
    const SampleReadOutcome r = read_samples(in, t, y, 4, 4);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.kind, ErrorKind::file_system);
    EXPECT_EQ(r.code, 1040);
    EXPECT_EQ(r.n_stored, c.n_stored);
    EXPECT_EQ(r.line, c.line);
  }
}

// NUL bytes without end, counting what was served.
class EndlessZeros final : public Stream {
 public:
  long read(char* buf, long cap) override {
    if (served_ >= (1L << 24)) return 0;  // ends only to keep a faulty reader finite
    std::fill(buf, buf + cap, '\0');
    served_ += cap;
    return cap;
  }
  bool write(const char*, long) override { return false; }
  bool close() override { return true; }
  long served() const { return served_; }

 private:
  long served_ = 0;
};

// A NUL can be no part of a number, so the first one must settle the matter. A reader that looked
// for the end of the value before judging it would take in all 2^24 bytes.
TEST(ReadSamples, AnEndlessBadValueIsRefusedAtOnce) {
  EndlessZeros in;
  float t[2] = {}, y[2] = {};
  const SampleReadOutcome r = read_samples(in, t, y, 2, 2);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.code, 1236);
  EXPECT_EQ(r.line, 1);
  EXPECT_LE(in.served(), 4096);  // one buffer
}

// Many readers at once, each on its own stream, give what one alone gives
// (and, under ThreadSanitizer, share nothing).
TEST(ReadSamples, ThreadsReadTheirOwnStreamsAtOnce) {
  constexpr int kThreads = 8, kFiles = 40;
  // File k holds 50 + k ordinary samples and one with many digits. Where k % 5 is 4, a bad line
  // comes before that last one, so those files fail. The contents depend on k alone, so the files
  // can be built again in each thread.
  auto file = [](int k) {
    std::string data;
    for (int i = 0; i < 50 + k; ++i) {
      data += std::to_string(i * 0.37 + k) + (i % 3 == 0 ? "," : " ") +
              std::to_string(1.0 / (i + k + 1)) + "e" + std::to_string(k % 7) + "\r\n";
    }
    if (k % 5 == 4) data += "bad 1\n";
    // Many digits: these take the slower conversion.
    data += "1.00000000000000011102230246251565404236316680908203125000001 2\n";
    return data;
  };
  struct Read {
    SampleReadOutcome r;
    std::vector<float> t, y;
  };
  auto read = [&](int k) {
    MemoryStream in(file(k));
    Read got{{}, std::vector<float>(MAX_SAMPLES), std::vector<float>(MAX_SAMPLES)};
    got.r = read_samples(in, got.t.data(), got.y.data(), MAX_SAMPLES, MAX_SAMPLES);
    return got;
  };
  std::vector<Read> alone;
  for (int k = 0; k < kFiles; ++k) alone.push_back(read(k));
  // Makes sure that the set has both kinds: file 4 has the bad line, and file 0 gives 50 + 1 = 51
  // samples.
  ASSERT_TRUE(alone[4].r.failed);
  ASSERT_EQ(alone[0].r.n_stored, 51);
  // Sized before the threads start, so each thread appends only to its own inner vector and no
  // lock is needed.
  std::vector<std::vector<Read>> together(kThreads);
  std::vector<std::thread> threads;
  for (int w = 0; w < kThreads; ++w) {
    // w is captured by value because the loop goes on changing it while the threads run. Each
    // thread starts at another file, so different files are read at the same time.
    threads.emplace_back([&, w] {
      for (int k = 0; k < kFiles; ++k) together[w].push_back(read((k + w) % kFiles));
    });
  }
  for (auto& th : threads) th.join();
  for (int w = 0; w < kThreads; ++w) {
    for (int k = 0; k < kFiles; ++k) {
      // Undoes the shift by w: the k-th reading of thread w was file (k + w) % kFiles.
      const Read& a = alone[(k + w) % kFiles];
      const Read& b = together[w][k];
      ASSERT_EQ(a.r.n_stored, b.r.n_stored);
      ASSERT_EQ(a.r.failed, b.r.failed);
      ASSERT_EQ(a.r.line, b.r.line);
      ASSERT_EQ(a.t, b.t);
      ASSERT_EQ(a.y, b.y);
    }
  }
}

using LoadSamples = TextioTest;

TEST_F(LoadSamples, CountsCompletedReadsOnly) {
  // Values may stand on separate lines, so 3 and 30 make one sample, and the 99 is dropped with
  // its line. The 4 is stored in its slot before the end of the input is met, which leaves the
  // count at 3.
  use_console("1 10\n2 20 99\n\n3\n30\n4\n");  // the last sample has no value
  SampleSeries s;
  load_samples(CONSOLE_UNIT, &s.t(1), &s.y(1), MAX_SAMPLES, s.n_samples);
  EXPECT_EQ(s.n_samples, 3);
  EXPECT_EQ(s.t(3), 3);
  EXPECT_EQ(s.y(3), 30);
  EXPECT_EQ(s.y(2), 20);
  EXPECT_EQ(s.t(4), 4);  // read, but not counted
}

// Sample 513 is valid and the line after it is not, so reading on would show either as a larger
// count or as an error.
TEST_F(LoadSamples, StopsAfter512WithoutLookingFurther) {
  std::string input;
  for (int i = 1; i <= 513; ++i) input += std::to_string(i) + " 1\n";
  input += "not a number\n";
  use_console(input);
  SampleSeries s;
  load_samples(CONSOLE_UNIT, &s.t(1), &s.y(1), MAX_SAMPLES, s.n_samples);
  EXPECT_EQ(s.n_samples, 512);
  EXPECT_EQ(s.t(512), 512);
}

TEST_F(LoadSamples, AnEmptyFileGivesNoSample) {
  use_console("");
  SampleSeries s;
  load_samples(CONSOLE_UNIT, &s.t(1), &s.y(1), MAX_SAMPLES, s.n_samples);
  EXPECT_EQ(s.n_samples, 0);
}

}  // namespace
