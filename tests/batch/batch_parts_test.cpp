// The parts of quer4-batch: its command line, its result lines and its
// warnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "batch/file_job.h"
#include "batch/options.h"
#include "batch/ordered_rows.h"
#include "batch/result_line.h"
#include "batch/terminal_text.h"
#include "batch/warnings.h"

namespace {

using namespace batch;

// Calls the parts of the batch program in process, with no files read and no child process
// started. Command lines go through a helper that puts a program name in front, as argv[0], so a
// test lists just the arguments a user would type. Result lines are built from hand-made rows,
// with one fully specified row shared by the format cases, and compared byte for byte with the
// text expected. The row queue is the one part run under several threads; the rest are plain
// tables of input and expected output.
ParseOutcome parse(std::vector<const char*> args) {
  args.insert(args.begin(), "quer4-batch");
  return parse_command_line(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, ValuesInEveryWrittenForm) {
  // Three ways of giving a value are mixed here: joined to a short option (-k0.25), after an
  // equals sign, and as the next argument. A lone "-" is a file name, and after "--" even "-k" is
  // one, so three files are expected at the end.
  const ParseOutcome p = parse({"-k0.25",
                                "--extremum=max",
                                "--epoch",
                                "2460000.5",
                                "--format",
                                "jsonl",
                                "-j",
                                "3",
                                "--timing-error",
                                "--signal-dir=sig",
                                "--max-samples=512",
                                "--columns",
                                "t,2,err",
                                "--delimiter",
                                "semicolon",
                                "--magnitudes",
                                "a.dat",
                                "-",
                                "--",
                                "-k"});
  ASSERT_EQ(p.action, ParseOutcome::Action::run) << p.error;
  const BatchOptions& o = p.options;
  // 0.25 and 2460000.5 have exact binary forms, so these comparisons need no tolerance.
  EXPECT_EQ(o.estimate.k, 0.25f);
  EXPECT_EQ(o.estimate.extremum, quer4::Extremum::maximum);
  EXPECT_TRUE(o.estimate.timing_error);
  EXPECT_EQ(o.estimate.epoch.kind, quer4::Epoch::Kind::given);
  EXPECT_EQ(o.estimate.epoch.value, 2460000.5);
  EXPECT_EQ(o.estimate.max_samples, 512);
  EXPECT_TRUE(o.estimate.magnitudes);
  // Stops the test here if no columns were set, since the next lines look inside the optional. The
  // list "t,2,err" mixes forms: t and err are kept as names, 2 as a column number.
  ASSERT_TRUE(o.read.columns.has_value());
  EXPECT_EQ(o.read.columns->time.name, "t");
  EXPECT_EQ(o.read.columns->value.number, 2);
  EXPECT_EQ(o.read.columns->error->name, "err");
  EXPECT_EQ(o.read.delimiter, datafile::Delimiter::semicolon);
  EXPECT_EQ(o.format, Format::jsonl);
  EXPECT_EQ(o.threads, 3);
  EXPECT_EQ(o.signal_dir, "sig");
  EXPECT_EQ(o.files, (std::vector<std::string>{"a.dat", "-", "-k"}));
}

TEST(CommandLine, DefaultsAreQuer4s) {
  const ParseOutcome p = parse({"a.dat"});
  ASSERT_EQ(p.action, ParseOutcome::Action::run);
  EXPECT_EQ(p.options.estimate.k, 0.4f);
  EXPECT_EQ(p.options.estimate.extremum, quer4::Extremum::automatic);
  EXPECT_FALSE(p.options.estimate.timing_error);
  // quer4's but for the samples beyond 512 and an epoch where floats lose the times.
  EXPECT_EQ(p.options.estimate.epoch.kind, quer4::Epoch::Kind::automatic);
  EXPECT_EQ(p.options.estimate.max_samples, 0);
  EXPECT_FALSE(p.options.read.columns.has_value());
  EXPECT_EQ(p.options.format, Format::csv);
  EXPECT_EQ(p.options.threads, 0);
}

TEST(CommandLine, KIsReadAsQuer4ReadsIt) {
  // quer4's number syntax: D exponents and a bare minus before the exponent.
  const struct {
    const char* text;
    float k;
  } cases[] = {
      {".4", 0.4f}, {"4E-1", 0.4f}, {"4d-1", 0.4f}, {"4-1", 0.4f}, {"0.999999", 0.999999f}};
  // The comparison is exact, so each text must round to the very float the compiler makes of the
  // literal. "4-1" reads as 4 with exponent -1, that is 0.4, and 0.999999 lies just inside the
  // upper limit of 1.
  for (const auto& c : cases) {
    const ParseOutcome p = parse({"-k", c.text, "f"});
    ASSERT_EQ(p.action, ParseOutcome::Action::run) << c.text << ": " << p.error;
    EXPECT_EQ(p.options.estimate.k, c.k) << c.text;
  }
  // --any-k lets through what the range check refuses.
  EXPECT_EQ(parse({"-k", "1", "--any-k", "f"}).action, ParseOutcome::Action::run);
  // Here --any-k comes before -k, above it comes after, and both must work; so the range of k can
  // be judged only once the whole line is read. The argument "-0.5" is the value of -k although it
  // starts with a minus.
  EXPECT_EQ(parse({"--any-k", "-k", "-0.5", "f"}).options.estimate.k, -0.5f);
}

TEST(CommandLine, HelpAndVersionWinOverFiles) {
  // --help counts even after a file name, and --version needs no file at all.
  EXPECT_EQ(parse({"a", "--help"}).action, ParseOutcome::Action::help);
  EXPECT_EQ(parse({"--version"}).action, ParseOutcome::Action::version);
}

TEST(ShortestDigits, ReadBackAsTheSameFloat) {
  // The seed is fixed, so each run tries the same 100000 bit patterns. Taking raw bits instead of
  // a range of values brings in subnormal and negative numbers too; infinities and NaNs are
  // skipped below.
  std::mt19937 rng(7);
  for (int i = 0; i < 100000; ++i) {
    const std::uint32_t bits = rng();
    const float v = std::bit_cast<float>(bits);
    if (!std::isfinite(v)) continue;
    const std::string text = shortest_digits(v);
    float back = 0;
    // A failed read leaves back at 0, which the comparison of bits then catches for every value
    // but zero itself.
    std::from_chars(text.data(), text.data() + text.size(), back);
    // Bits are compared, not values, because -0 == 0 would hide a lost sign.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back), bits) << text;
  }
  EXPECT_EQ(shortest_digits(0.4f), "0.4");
  EXPECT_EQ(shortest_digits(0.1440631f), "0.1440631");
  // The digits must come out in plain notation, without an exponent. Floats of this size are 0.25
  // apart, so the .5 is exact in single precision as well as in double.
  EXPECT_EQ(shortest_digits(2460123.5), "2460123.5");
}

// The code, message and timing error are left at their defaults, so the expected lines also show
// how unset fields look: 0, empty, and empty or null.
Row sample_row() {
  Row r;
  r.file = "dip.dat";
  r.status = "ok";
  r.samples_given = 75;
  r.samples_used = 75;
  r.grid = 75;
  r.extremum = "min";
  r.to = "0.1440631";
  r.e_to = "0.0033675791";
  r.k = "0.4";
  // The flags are written in another order than the one expected in the output, where
  // samples_beyond_max comes first.
  r.warnings = quer4::to_at_edge | quer4::samples_beyond_max | rows_dropped;
  r.method = "fit";
  r.model = "trapezoid+slope";
  return r;
}

TEST(ResultLines, HeaderAndRowInEachFormat) {
  EXPECT_EQ(header_line(Format::csv),
            "file,status,code,message,samples_given,samples_used,grid,extremum,to,e_to,"
            "timing_error,k,warnings,method,model\n");
  EXPECT_EQ(header_line(Format::tsv),
            "file\tstatus\tcode\tmessage\tsamples_given\tsamples_used\tgrid\textremum\tto\te_to\t"
            "timing_error\tk\twarnings\tmethod\tmodel\n");
  // JSON lines carry their keys in each row, so there is no header to write.
  EXPECT_EQ(header_line(Format::jsonl), "");
  const struct {
    Format format;
    const char* line;
  } cases[] = {
      {Format::csv,
       "dip.dat,ok,0,,75,75,75,min,0.1440631,0.0033675791,,0.4,"
       "samples_beyond_max;to_at_edge;rows_dropped,fit,trapezoid+slope\n"},
      {Format::tsv,
       "dip.dat\tok\t0\t\t75\t75\t75\tmin\t0.1440631\t0.0033675791\t\t0.4\t"
       "samples_beyond_max;to_at_edge;rows_dropped\tfit\ttrapezoid+slope\n"},
      {Format::jsonl,
       "{\"file\":\"dip.dat\",\"status\":\"ok\",\"code\":0,\"message\":\"\",\"samples_given\":75,"
       "\"samples_used\":75,\"grid\":75,\"extremum\":\"min\",\"to\":0.1440631,\"e_to\":0."
       "0033675791,"
       "\"timing_error\":null,\"k\":0.4,\"warnings\":[\"samples_beyond_max\",\"to_at_edge\",\"rows_"
       "dropped\"],"
       "\"method\":\"fit\",\"model\":"
       "\"trapezoid+slope\"}\n"},
  };
  // To, e_to and k are texts in the row, yet JSON shows them without quotes, as numbers with the
  // same digits. The warnings are one field joined by semicolons in CSV and TSV, but an array in
  // JSON.
  for (const auto& c : cases) {
    std::string out;
    append_row(out, sample_row(), c.format);
    EXPECT_EQ(out, c.line);
  }
}

TEST(ResultLines, NamesWithSeparatorsQuotesAndOddBytes) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view name;
    std::string_view csv;
    std::string_view tsv;
    std::string_view json;
  } cases[] = {
      {"a,b.dat", "\"a,b.dat\"", "a,b.dat", "\"a,b.dat\""},
      {"say \"hi\".dat", "\"say \"\"hi\"\".dat\"", "say \"hi\".dat", "\"say \\\"hi\\\".dat\""},
      {"tab\there", "tab\there", "tab\\there", "\"tab\\there\""},
      {"line\nbreak", "\"line\nbreak\"", "line\\nbreak", "\"line\\nbreak\""},
      {"back\\slash", "back\\slash", "back\\\\slash", "\"back\\\\slash\""},
      {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9", "\"caf\xc3\xa9\""},  // UTF-8 stays
      {"bad\xff\x01", "bad\xff\x01", "bad\xff\x01", "\"bad\\u00ff\\u0001\""},
      // A NUL byte, which only a refused name from a list of names holds.
      {"nul\0byte"sv, "nul\\0byte", "nul\\0byte", "\"nul\\u0000byte\""},
      {"a,\0"sv, "\"a,\\0\"", "a,\\0", "\"a,\\u0000\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    Row r;
    r.file = c.name;
    r.status = "data_format";
    r.code = 1236;
    r.message = "Data format error in line 3";
    std::string csv, tsv, json;
    append_row(csv, r, Format::csv);
    append_row(tsv, r, Format::tsv);
    append_row(json, r, Format::jsonl);
    // A failed row still has 15 fields: four are filled and the other 11 are empty, hence the run
    // of separators at the end.
    EXPECT_EQ(csv,
              std::string(c.csv) + ",data_format,1236,Data format error in line 3,,,,,,,,,,,\n");
    EXPECT_EQ(tsv, std::string(c.tsv) +
                       "\tdata_format\t1236\tData format error in line 3\t\t\t\t\t\t\t\t\t\t\t\n");
    // Cuts the line before the status key, so that just the escaped name is compared.
    EXPECT_EQ(json.substr(0, json.find(",\"status\"")), "{\"file\":" + std::string(c.json));
    EXPECT_NE(json.find("\"grid\":null,\"extremum\":null,\"to\":null"), std::string::npos);
  }
}

TEST(OrderedRows, ThreadsPutInAnyOrderTheWriterTakesInOrder) {
  // A ring of four rows, eight workers that finish in any order and a writer
  // that takes its time: a worker must wait for room, or rows get lost.
  constexpr std::size_t n = 2000;
  OrderedRows rows(4);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    // The worker's number is captured by value, since the loop changes it; the queue and the
    // counter are shared by reference and must outlive the threads.
    workers.emplace_back([&, w] {
      std::mt19937 rng(static_cast<unsigned>(w));
      // fetch_add gives each index to one worker, so no row is put twice and none is left out.
      for (std::size_t i; (i = next.fetch_add(1)) < n;) {
        if (rng() % 4 == 0) std::this_thread::yield();
        Row r;
        r.file = std::to_string(i);
        rows.put(i, std::move(r));
      }
    });
  }
  std::size_t n_done = 0;
  for (std::size_t i = 0; i < n; ++i) {
    Row r;
    // A false return means that the row did not come within 100 ms; the writer then asks again for
    // the same index.
    while (!rows.wait_for(i, std::chrono::milliseconds(100), r, n_done)) {
    }
    ASSERT_EQ(r.file, std::to_string(i));
    EXPECT_LE(n_done, i + 1 + 4);  // never more done than the ring holds
    // The pauses give the workers time to fill the ring, so that they run into its limit of four
    // rows.
    if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  for (std::thread& t : workers) t.join();
}

TEST(SignalFiles, NamedAfterTheDataFile) {
  const struct {
    const char* dir;
    const char* file;
    const char* path;
  } cases[] = {{"out", "dip.dat", "out/dip.sig"}, {"out/", "a/b/dip.dat", "out/dip.sig"},
               {"o", "x.tar.gz", "o/x.tar.sig"},  {"o", "noext", "o/noext.sig"},
               {"o", ".hidden", "o/.hidden.sig"}, {"o", "-", "o/stdin.sig"},
               {"o", "dir.d/data", "o/data.sig"}};
  // Only the last extension is replaced (x.tar.gz gives x.tar.sig). A leading dot starts a name,
  // not an extension, and a dot in a directory's name does not count.
  for (const auto& c : cases) EXPECT_EQ(signal_path(c.dir, c.file), c.path) << c.file;
}

TEST(Warnings, NamesInTheColumnsOrderWithTheReadersLast) {
  EXPECT_EQ(warning_names(0, ';'), "");
  // The flags are combined in one order and expected in another: the output order does not depend
  // on how the caller wrote them.
  EXPECT_EQ(warning_names(quer4::to_at_edge | quer4::time_precision | rows_dropped |
                              quer4::samples_beyond_max,
                          ';'),
            "samples_beyond_max;time_precision;to_at_edge;rows_dropped");
  for (const RowWarning& w : row_warnings()) EXPECT_NE(std::string(w.advice), "") << w.name;
}

TEST(TerminalText, EveryControlAndEveryByteOutsideUtf8IsEscaped) {
  // Being valid UTF-8 is not enough to pass unchanged: the bytes C2 9B encode U+009B, which a
  // terminal may take as the start of a control sequence. The text with a NUL gives its length, 3
  // + 1 + 4 = 8, because a plain literal would end at the NUL.
  const struct {
    std::string_view text, shown;
  } cases[] = {
      {"plain name.dat", "plain name.dat"},
      {"two\nlines", "two\\nlines"},
      {"tab\tcr\r", "tab\\tcr\\r"},
      {"back\\slash", "back\\\\slash"},
      {"\x1b[2Jclear", "\\x1B[2Jclear"},
      {std::string_view("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7F"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},            // valid UTF-8 stays
      {"csi\xc2\x9b", "csi\\xC2\\x9B"},          // a C1 control, though valid UTF-8
      {"lone\x9b", "lone\\x9B"},                 // not UTF-8
      {"cut\xe2\x82", "cut\\xE2\\x82"},          // a sequence cut short
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // beyond the BMP
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(c.text), c.shown) << c.text;
    EXPECT_EQ(quoted(c.text), "'" + std::string(c.shown) + "'");
  }
  // The quote mark itself is escaped inside quotes, so the end of the name stays clear.
  EXPECT_EQ(quoted("it's"), "'it\\'s'");
}

}  // namespace
