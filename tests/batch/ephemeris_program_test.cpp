// quer4-batch --ephemeris as a user runs it: a row for every cycle in every
// output format, the gap rows, O - C, the refined ephemeris, threads, many
// files, the picture and the usage errors.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "run_process.h"

namespace {

using namespace batch_test;

// The same value as the T0 in ephemeris_args, where it is typed as text; the predicted times are
// compared exactly, so the two must change together.
constexpr double epoch = 2459500.0;
constexpr double period = 1.7;

// Dips at Julian dates epoch + E * period + 0.004 sin E, cycles 0 .. 9 (the
// data from epoch - 0.5 to epoch + 15.8), a gap over cycle 4's egress.
std::string dips_text(unsigned seed, double gap_from = 6.82, double gap_to = 7.4) {
  // The seed fixes the noise, so two calls with the same arguments give the same text, and tests
  // can rebuild a file's data instead of keeping it.
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 0.002);
  std::string text = "";
  char line[64];
  // The last centre is near 9 * 1.7 = 15.3, and cycle 10 at 17.0 lies beyond the end, as cycle -1
  // at -1.7 lies before the start; hence exactly ten cycles.
  for (double x = -0.5; x <= 15.8; x += 0.003) {
    // Cycle 4's centre is 6.8 + 0.004 sin 4, about 6.797, so the default gap starts just after the
    // middle. Equal bounds, as in dips_text(2, 0, 0), drop nothing.
    if (x >= gap_from && x < gap_to) continue;
    // Each sample gets only the dip of its nearest cycle: x = 6.0 gives 3.53, rounded to 4.
    // Halfway between two dips the distance is 0.85, over 20 widths of 0.04, so no visible step
    // arises there.
    const double e = std::round(x / period);
    const double centre = e * period + 0.004 * std::sin(e);
    const double y = 1.0 - 0.3 * std::exp(-0.5 * std::pow((x - centre) / 0.04, 2)) + noise(rng);
    std::snprintf(line, sizeof line, "%.6f %.6f\n", epoch + x, y);
    text += line;
  }
  return text;
}

// Reads the leading number and ignores what follows, so a whole data line gives its time. It
// throws on an empty cell, so callers must sort out gap rows first.
double number(const std::string& s) { return std::stod(s); }

// Gives each test a folder of its own and runs the program inside it, so data files go by bare
// names, and those names come back unchanged in rows and messages.
class EphemerisProgram : public testing::Test {
 protected:
  TempDir tmp_{"quer4_ephemeris_program"};
  const fs::path& dir() const { return tmp_.path(); }
  void file(const std::string& name, const std::string& text) { write_file(dir() / name, text); }
  // Takes the arguments by value: the program's name is put in front of the copy only, and a test
  // can go on editing its own list for the next run.
  ProcessRun batch(std::vector<std::string> args) {
    args.insert(args.begin(), QUER4_BATCH);
    return run(args, dir());
  }
  // to_string writes 1.7 as 1.700000, which reads back as the same double. File names are appended
  // after these options, and some tests then reach the last arguments by their distance from the
  // end.
  static std::vector<std::string> ephemeris_args() {
    return {"--ephemeris", "2459500," + std::to_string(period), "--window", "0.3"};
  }
};

TEST_F(EphemerisProgram, ARowForEveryCycleWithOMinusCInEveryFormat) {
  file("a.dat", dips_text(1));
  const std::string columns =
      "cycle,predicted,file,status,code,message,samples_given,samples_used,grid,extremum,to,"
      "e_to,timing_error,k,warnings,method,model,o_c,window";

  std::vector<std::string> args = ephemeris_args();
  args.push_back("a.dat");
  const ProcessRun csv = batch(args);
  EXPECT_EQ(csv.exit_status, 0) << csv.err;
  const auto lines = lines_of(csv.out);
  ASSERT_EQ(lines.size(), 11u);  // the header and cycles 0 .. 9
  EXPECT_EQ(lines[0], columns);
  for (int e = 0; e <= 9; ++e) {
    const auto f = split(lines[static_cast<std::size_t>(e) + 1], ',');
    ASSERT_EQ(f.size(), 19u);
    EXPECT_EQ(f[0], std::to_string(e));
    // Exact on purpose: the printed digits must read back to the very double computed here, so a
    // column rounded to fewer digits fails.
    EXPECT_EQ(number(f[1]), epoch + e * period);
    EXPECT_EQ(f[2], "a.dat");
    EXPECT_EQ(f[18], "0.3");  // the window, in every row
    // The gap row keeps its cycle, prediction, file and window, but has no time and no o_c. The
    // continue is needed, since number() would throw on those empty cells.
    if (e == 4) {
      EXPECT_EQ(f[3], "gap");
      EXPECT_EQ(f[4], "2100");
      EXPECT_EQ(f[5], "the samples do not reach a side of the extremum");
      EXPECT_EQ(f[10], "");
      EXPECT_EQ(f[17], "");
      continue;
    }
    ASSERT_EQ(f[3], "ok") << e;
    // o_c is To - predicted of the digits shown, exactly.
    EXPECT_EQ(number(f[17]), number(f[10]) - number(f[1]));
    // The tolerance is below the largest shifts, so an o_c stuck at zero fails: cycle 2 expects
    // about 0.0036. A wrong sign would be off by twice the shift.
    EXPECT_NEAR(number(f[17]), 0.004 * std::sin(e), 0.003) << e;
  }

  // Put in front so that the format's value sits at args[1], which the JSON run below overwrites.
  args.insert(args.begin(), {"--format", "tsv"});
  const ProcessRun tsv = batch(args);
  const auto tsv_lines = lines_of(tsv.out);
  ASSERT_EQ(tsv_lines.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(split(tsv_lines[i], '\t'), split(lines[i], ','));
  }

  args[1] = "jsonl";
  const ProcessRun jsonl = batch(args);
  const auto json_lines = lines_of(jsonl.out);
  // One object per cycle and no header, so json_lines[e] is cycle e, while the CSV row is lines[e
  // + 1].
  ASSERT_EQ(json_lines.size(), 10u);
  const auto first = split(lines[1], ',');
  // rfind from position 0 tests for a prefix. The digits come from the CSV row, so both formats
  // must print the same ones.
  EXPECT_EQ(
      json_lines[0].rfind("{\"cycle\":0,\"predicted\":" + first[1] + ",\"file\":\"a.dat\"", 0), 0u);
  EXPECT_NE(json_lines[0].find(",\"o_c\":" + first[17] + ",\"window\":0.3}"), std::string::npos);
  EXPECT_NE(json_lines[4].find("\"status\":\"gap\""), std::string::npos);
  EXPECT_NE(json_lines[4].find("\"o_c\":null"), std::string::npos);
}

// A gap row alone is not a failure; a file whose every window has a gap
// gave no time at all, and fails.
TEST_F(EphemerisProgram, AFileWithEveryWindowInAGapFails) {
  std::string cut;  // the data end just after cycle 0's middle, its only cycle
  for (const std::string& line : lines_of(dips_text(1))) {
    // Keeps samples up to half a dip width (0.04) past the centre, so the rising side is absent.
    // Cycle 1, at 1.7, is far outside what remains.
    if (number(line) <= epoch + 0.02) cut += line + "\n";
  }
  file("cut.dat", cut);
  file("a.dat", dips_text(1));
  std::vector<std::string> args = ephemeris_args();
  args.insert(args.end(), {"cut.dat", "a.dat"});
  const ProcessRun r = batch(args);
  EXPECT_EQ(r.exit_status, 1);
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 12u);  // the header, cut.dat's cycle 0, a.dat's 0 .. 9
  EXPECT_EQ(split(lines[1], ',')[3], "gap");
  // The whole of stderr is compared, so a.dat's own gap at cycle 4 must not add a message.
  EXPECT_EQ(r.err, "quer4-batch: cut.dat: gap: no cycle was timed: every window has a gap\n");
}

TEST_F(EphemerisProgram, TheSameRowsOnAnyNumberOfThreadsAndFilesInTheirOrder) {
  file("a.dat", dips_text(1));
  file("b.dat", dips_text(2, 0, 0));
  std::string one_thread;
  // The run on one thread comes first and becomes the reference for the others; 7 is more threads
  // than there are files.
  for (const char* j : {"1", "2", "7"}) {
    std::vector<std::string> args = ephemeris_args();
    args.insert(args.end(), {"--timing-error", "-j", j, "b.dat", "missing.dat", "a.dat"});
    const ProcessRun r = batch(args);
    EXPECT_EQ(r.exit_status, 1);  // the missing file
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 22u);
    for (std::size_t i = 1; i <= 10; ++i) EXPECT_EQ(split(lines[i], ',')[2], "b.dat");
    // With no data there is no cycle or prediction, but the row still has all 19 columns, with k
    // (0.4) and the window filled in.
    EXPECT_EQ(lines[11],
              ",,missing.dat,file_not_found,1032,File not found error opening the file"
              ",,,,,,,,0.4,,,,,0.3");
    for (std::size_t i = 12; i <= 21; ++i) EXPECT_EQ(split(lines[i], ',')[2], "a.dat");
    EXPECT_NE(split(lines[1], ',')[12], "");  // a timing error
    if (one_thread.empty()) one_thread = r.out;
    EXPECT_EQ(r.out, one_thread) << "-j " << j;
  }
}

TEST_F(EphemerisProgram, FilesFromAListRowsIntoAFileAndNoHeader) {
  file("a.dat", dips_text(1));
  file("b.dat", dips_text(2, 0, 0));
  file("list", "b.dat\na.dat\n");
  std::vector<std::string> args = ephemeris_args();
  args.insert(args.end(), {"b.dat", "a.dat"});
  const ProcessRun plain = batch(args);
  ASSERT_EQ(plain.exit_status, 0) << plain.err;

  args = ephemeris_args();
  args.insert(args.end(), {"--files-from", "list", "-o", "rows.csv"});
  const ProcessRun listed = batch(args);
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(read_file(dir() / "rows.csv"), plain.out);

  args = ephemeris_args();
  args.insert(args.end(), {"--no-header", "b.dat", "a.dat"});
  // Cuts the plain output after its first newline, so everything but the header must match byte
  // for byte.
  EXPECT_EQ(batch(args).out, plain.out.substr(plain.out.find('\n') + 1));
}

TEST_F(EphemerisProgram, NamedColumnsAndMagnitudes) {
  // The same dips as magnitudes, in a file with a header, the time in its
  // second column, and a row without a value.
  const std::string flux = dips_text(1);
  std::string mags = "mag,bjd\n";
  char line[64];
  for (const std::string& l : lines_of(flux)) {
    const auto blank = l.find(' ');
    // Magnitudes grow as flux falls: 0.7 becomes about 0.387, so a dip turns into a rise. The time
    // is copied as text and is not rounded again.
    std::snprintf(line, sizeof line, "%.6f,%s\n", -2.5 * std::log10(number(l.substr(blank + 1))),
                  l.substr(0, blank).c_str());
    mags += line;
  }
  mags += "nan,2459501.0\n";
  file("a.dat", flux);
  file("a.csv", mags);
  std::vector<std::string> args = ephemeris_args();
  args.insert(args.end(), {"--extremum", "min", "a.dat"});
  const auto by_flux = lines_of(batch(args).out);
  args = ephemeris_args();
  args.insert(args.end(), {"--columns", "bjd,mag", "--magnitudes", "--extremum", "min", "a.csv"});
  const auto by_magnitude = lines_of(batch(args).out);
  ASSERT_EQ(by_magnitude.size(), by_flux.size());
  // The gap row is compared too, and must also carry the dropped-row warning; only its empty o_c
  // is kept from number().
  for (std::size_t i = 1; i < by_flux.size(); ++i) {
    const auto f = split(by_flux[i], ','), m = split(by_magnitude[i], ',');
    EXPECT_EQ(m[0], f[0]);
    EXPECT_EQ(m[3], f[3]);
    EXPECT_EQ(m[9], "faintest");
    EXPECT_EQ(m[14], "rows_dropped");
    if (f[3] == "ok") {
      EXPECT_NEAR(number(m[17]), number(f[17]), 0.002) << by_magnitude[i];
    }
  }
}

TEST_F(EphemerisProgram, TheRefinedEphemerisEndsEachFilesRows) {
  file("a.dat", dips_text(1));
  file("b.dat", dips_text(2, 0, 0));
  std::vector<std::string> args = ephemeris_args();
  args.insert(args.end(), {"--oc-fit", "a.dat", "b.dat"});
  const ProcessRun csv = batch(args);
  const auto lines = lines_of(csv.out);
  // The header, then ten rows and a fit line for each file: the fit lines are at 11 and 22.
  ASSERT_EQ(lines.size(), 23u);
  for (const std::size_t i : {11u, 22u}) {
    EXPECT_EQ(lines[i].rfind("# oc_fit t0=", 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find(" period=1.7"), std::string::npos) << lines[i];
    // Cycle 4 of a.dat has no time and does not count, hence 9 against 10 for b.dat.
    EXPECT_NE(lines[i].find(" n=" + std::string(i == 11 ? "9" : "10") + " weighted=no"),
              std::string::npos)
        << lines[i];
  }
  EXPECT_EQ(lines[11].substr(lines[11].size() - 11), " file=a.dat");

  args.insert(args.begin(), {"--format", "jsonl"});
  const auto json = lines_of(batch(args).out);
  ASSERT_EQ(json.size(), 22u);
  EXPECT_EQ(json[10].rfind("{\"oc_fit\":{\"file\":\"a.dat\",\"t0\":2459500", 0), 0u) << json[10];
  EXPECT_NE(json[10].find(",\"n\":9,\"weighted\":false}}"), std::string::npos) << json[10];
}

TEST_F(EphemerisProgram, TheDiagramIsAPicture) {
  if (system("command -v gnuplot >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnuplot";
  file("a.dat", dips_text(1));
  std::vector<std::string> args = ephemeris_args();
  args.insert(args.end(), {"--timing-error", "--plot", "o c.png", "a.dat"});
  const ProcessRun r = batch(args);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir() / "o c.png").substr(0, 4), "\x89PNG");
  // A picture that cannot be written fails, and never comes out elsewhere.
  args.back() = "a.dat";
  // The file name stays last, so the picture's name is the last argument but one.
  args[args.size() - 2] = "nowhere/o.png";
  const ProcessRun failed = batch(args);
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_EQ(failed.err.find("PNG"), std::string::npos) << failed.err.substr(0, 400);
  EXPECT_EQ(failed.out.find("PNG"), std::string::npos);
}

// Checks both ends of the file: the eight-byte signature and the closing IEND chunk, which a
// truncated picture lacks. The length 12 must be given, because the chunk starts with zero bytes
// that would otherwise end the string at once.
bool whole_png(const std::string& bytes) {
  static const std::string head = "\x89PNG\r\n\x1a\n";
  static const std::string end("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  return bytes.size() > head.size() + end.size() && bytes.starts_with(head) && bytes.ends_with(end);
}

TEST_F(EphemerisProgram, APictureIsWrittenWholeOrNotAtAll) {
  if (system("command -v gnuplot >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnuplot";
  file("a.dat", dips_text(1));
  file("o.png", "the picture of before");
  std::vector<std::string> args = ephemeris_args();
  // This test calls run() directly, as it needs a setup function for one run, so the program's
  // name goes in here.
  args.insert(args.begin(), QUER4_BATCH);
  args.insert(args.end(), {"--timing-error", "--plot", "o.png", "a.dat"});
  // A full device, as a file size limit with its signal ignored makes one:
  // gnuplot writes what the device takes, and ends as if all went well.
  const ProcessRun full = run(args, dir(), "/dev/null", [] {
    const rlimit limit{8192, 8192};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Without this the signal would kill the writer at the limit; ignored, the write fails with an
    // error instead. The limit and the ignored signal both survive exec, so child programs inherit
    // them.
    signal(SIGXFSZ, SIG_IGN);
  });
  EXPECT_EQ(full.exit_status, 1) << full.err;
  EXPECT_EQ(full.err.rfind("quer4-batch: --plot 'o.png': ", 0), 0u) << full.err;
  EXPECT_TRUE(read_file(dir() / "o.png") == "the picture of before") << "the picture was replaced";
  for (const auto& entry : fs::directory_iterator(dir())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
  // Where no picture can go, the run says so at once (a FIFO without a
  // reader waited for ever).
  ASSERT_EQ(mkfifo((dir() / "fifo.png").c_str(), 0644), 0);
  fs::create_directory(dir() / "dir.png");
  for (const std::string name : {"fifo.png", "dir.png"}) {
    // A copy, so that args still names o.png for the last run.
    std::vector<std::string> elsewhere = args;
    elsewhere[elsewhere.size() - 2] = name;
    const ProcessRun r = run(elsewhere, dir());
    EXPECT_EQ(r.exit_status, 1) << name;
    EXPECT_EQ(r.err, "quer4-batch: --plot '" + name + "': not a regular file\n");
  }
  // Else the new picture replaces the old one, whole.
  const ProcessRun drawn = run(args, dir());
  EXPECT_EQ(drawn.exit_status, 0) << drawn.err;
  EXPECT_TRUE(whole_png(read_file(dir() / "o.png")));
}

TEST_F(EphemerisProgram, UsageErrors) {
  file("a.dat", dips_text(1));
  // The message is the first line of stderr without the program's name. In the last case a real
  // newline in the argument must come back as a backslash and an n, keeping the message on one
  // line.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--ephemeris", "1", "a.dat"}, "not T0,P with a period P > 0: --ephemeris '1'"},
      {{"--ephemeris", "1,0", "a.dat"}, "not T0,P with a period P > 0: --ephemeris '1,0'"},
      {{"--ephemeris", "1,-2", "a.dat"}, "not T0,P with a period P > 0: --ephemeris '1,-2'"},
      {{"--ephemeris", "x,2", "a.dat"}, "not T0,P with a period P > 0: --ephemeris 'x,2'"},
      {{"--ephemeris", "1,2", "--window", "0", "a.dat"}, "not a width > 0: --window '0'"},
      {{"--ephemeris", "1,2", "--phase", "half", "a.dat"}, "not a number: --phase 'half'"},
      {{"--window", "0.3", "a.dat"},
       "--window, --phase, --oc-fit and --plot need --ephemeris T0,P"},
      {{"--oc-fit", "a.dat"}, "--window, --phase, --oc-fit and --plot need --ephemeris T0,P"},
      {{"--ephemeris", "1,2", "--signal-dir", ".", "a.dat"},
       "--signal-dir does not go with --ephemeris"},
      {{"--ephemeris", "1,2", "--plot", "o\nc.png", "a.dat"},
       "a control character in the file name: --plot 'o\\nc.png'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const ProcessRun r = batch(c.args);
    // Bad usage gives 2, unlike the 1 of a file or picture that failed, and nothing reaches
    // stdout.
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines_of(r.err).at(0), std::string("quer4-batch: ") + c.message);
  }
}

}  // namespace
