// quer4-batch as a user runs it: usage errors, failures of single files,
// exit statuses, threads, standard input, epochs and the terminal's lines.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "batch_fixture.h"

namespace {

using namespace batch_test;

// Starts the built program as a child process on small data files and checks what a user would
// see: exit status, standard output, standard error and the files left behind. A test writes its
// input into the temporary directory, runs the program there through the fixture's helpers and
// splits the result lines into fields, which are then picked by column number. Exit status 0
// stands for results throughout, 1 for a file or an output that failed, and 2 for a command line
// that is refused. Many expectations come from a second run of the program under other options, so
// they hold the runs equal without fixing the digits.
TEST_F(BatchProgram, UsageErrorsExit2WithALineAndTheUsage) {
  file("a.dat", dip_text(60, 0));
  // The second name has 5000 characters, more than Linux allows in a path (4096 bytes with the
  // closing NUL). The whole list is refused for it, although its first name is good.
  file("long", "a.dat\n" + std::string(5000, 'x') + "\n");
  fs::create_directories(dir() / "sig");
  // The link's target does not exist yet, so the program must follow the link by name to see that
  // --output and the signal file of a.dat would be the same file.
  fs::create_symlink("sig/a.sig", dir() / "to-signal.csv");  // to nothing yet
  // Some cases lie close to accepted input. "1.5+3" is refused although a bare minus may start an
  // exponent; 1e999 is too large for a double; in "-qq" the second q is taken as a value for -q.
  // The names a.dat and b/a.txt clash because both give a.sig, and b/a.txt need not exist for that
  // to be noticed.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no data file given"},
      {{"--frobnicate", "a.dat"}, "unknown option '--frobnicate'"},
      {{"-x", "a.dat"}, "unknown option '-x'"},
      {{"a.dat", "-k"}, "option -k needs a value"},
      {{"-k", "zero", "a.dat"}, "not a number: -k 'zero'"},
      {{"-k", "1.5+3", "a.dat"}, "not a number: -k '1.5+3'"},
      {{"-k", "1", "a.dat"}, "k must lie in 0 < K < 1 (or give --any-k): -k 1"},
      {{"-k", "0", "a.dat"}, "k must lie in 0 < K < 1 (or give --any-k): -k 0"},
      {{"--extremum", "both", "a.dat"}, "not auto, min or max: --extremum 'both'"},
      {{"--epoch", "yesterday", "a.dat"}, "not none, auto or a time: --epoch 'yesterday'"},
      {{"--epoch=1e999", "a.dat"}, "not none, auto or a time: --epoch '1e999'"},
      {{"--format", "xml", "a.dat"}, "not csv, tsv or jsonl: --format 'xml'"},
      {{"--method", "guess", "a.dat"}, "not nets or fit: --method 'guess'"},
      {{"-j", "0", "a.dat"}, "not a number of threads: -j '0'"},
      {{"-j", "two", "a.dat"}, "not a number of threads: -j 'two'"},
      {{"--any-k=yes", "a.dat"}, "option '--any-k' takes no value"},
      {{"-qq", "a.dat"}, "option '--quiet' takes no value"},
      {{"-o", "", "a.dat"}, "an empty file name: --output"},
      {{"--files-from", "nolist"}, "cannot read --files-from 'nolist': No such file or directory"},
      {{"--files-from", "."}, "cannot read --files-from '.': Is a directory"},
      {{"--files-from", "/dev/zero"},
       "cannot read --files-from '/dev/zero': a device, which would never end"},
      {{"--files-from", "long"}, "cannot read --files-from 'long': File name too long"},
      {{"--signal-dir", "nowhere", "a.dat"},
       "no such directory (make it first): --signal-dir 'nowhere'"},
      {{"--signal-dir", "a.dat", "a.dat"}, "not a directory: --signal-dir 'a.dat'"},
      {{"--signal-dir", ".", "a.dat", "b/a.txt"},
       "two data files would write the same signal file './a.sig'"},
      {{"--signal-dir", ".", "-o", "./a.sig", "a.dat"},
       "--output './a.sig' is the signal file of 'a.dat'"},
      {{"--signal-dir", "sig", "-o", "to-signal.csv", "a.dat"},
       "--output 'to-signal.csv' is the signal file of 'a.dat'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const ProcessRun r = batch(c.args, dir());
    EXPECT_EQ(r.exit_status, 2);
    // No header may have been written: a command line is refused before any output starts.
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> lines = lines_of(r.err);
    // At least two lines must be there before the first two are indexed.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string("quer4-batch: ") + c.message);
    EXPECT_EQ(lines[1], "usage: quer4-batch [options] FILE...");
  }
}

TEST_F(BatchProgram, HelpAndVersion) {
  const ProcessRun help = batch({"--help"}, dir());
  EXPECT_EQ(help.exit_status, 0);
  // rfind with position 0 looks at the start of the text only, so this asks whether the output
  // begins with the usage. Asked for, the usage goes to standard output with status 0, not to
  // standard error with status 2.
  EXPECT_EQ(help.out.rfind("usage: quer4-batch [options] FILE...\n", 0), 0u);
  const ProcessRun version = batch({"--version"}, dir());
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "quer4-batch 1.0\n");
}

TEST_F(BatchProgram, EachFailureKindHasItsLineAndTheOthersGoOn) {
  file("good.dat", dip_text(60, 0));
  file("format.dat", "1 2\n2 3\n\n1.5+3 0.7\n");
  file("quoted.dat", "1 2\n'first' 0.7\n");
  file("repeat.dat", "0*5 0.7\n");
  file("empty.dat", "");
  file("one.dat", "1 2\n");
  file("flat.dat", "1 2\n2 2\n3 2\n");
  // Each time fits in a float, whose largest value is about 3.4e38, but the span from -3e38 to
  // 3e38 is 6e38 and overflows.
  file("overflow.dat", "-3e38 1\n3e38 2\n0 0\n");
  // The values only rise, so the lowest point is at the edge and no interior point can be a
  // minimum.
  file("rising.dat", "1 1\n2 2\n3 3\n4 4\n");
  // The smallest positive float is about 1.4e-45, so these times, distinct as doubles, all become
  // 0 in single precision. Taking the first one off leaves them just as small.
  file("subnormal_times.dat", "0 1\n1e-300 0\n2e-300 1\n3e-300 1\n");
  fs::create_directories(dir() / "adir");
  const struct {
    const char* file;
    const char* status;
    const char* code;
    const char* message;
  } cases[] = {
      {"good.dat", "ok", "0", ""},
      {"missing.dat", "file_not_found", "1032", "File not found error opening the file"},
      {"nodir/x.dat", "file_not_found", "1033", "File not found error opening the file"},
      {"adir", "protected_file", "1035", "Protected file error opening the file: a directory"},
      {"format.dat", "data_format", "1236",
       "Data format error in line 4, field 1: \"1.5+3\" is not a number"},
      {"quoted.dat", "list_directed", "1281",
       "List directed error in line 2, field 1: \"'first'\" is not a number"},
      {"repeat.dat", "list_directed", "1282",
       "List directed error in line 1, field 1: \"0*5\" is not a number"},
      {"empty.dat", "no_samples", "2001", "no samples"},
      {"one.dat", "no_time_span", "2002",
       "the samples span no time: at least two distinct times are needed"},
      {"subnormal_times.dat", "no_time_span", "2002",
       "the samples span no time: at least two distinct times are needed; the times are "
       "distinct but equal in single precision, even with the first one taken off"},
      {"flat.dat", "constant_signal", "2003", "the signal is constant: no extremum to find"},
      {"overflow.dat", "arithmetic", "2004",
       "floating-point overflow or invalid operation on the data"},
      {"rising.dat", "no_extremum", "2005",
       "no extremum found: no interior point of the recognized signal lies at or below its "
       "lower end (at or above its higher end, for a maximum): the extremum may lie outside "
       "the data"},
  };
  std::vector<std::string> args{"--format", "tsv"};
  // The files are passed in the order of the table, so row i of the output belongs to case i.
  for (const auto& c : cases) args.push_back(c.file);
  args.push_back("good.dat");  // after all the failures
  const ProcessRun r = batch(args, dir());
  EXPECT_EQ(r.exit_status, 1);
  const auto got = rows(r);
  // The extra row is the second good.dat. The sizes are checked first, as the loop indexes by case
  // and column.
  ASSERT_EQ(got.size(), std::size(cases) + 1) << r.out;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].file);
    ASSERT_EQ(got[i].size(), 15u);
    EXPECT_EQ(got[i][0], cases[i].file);
    EXPECT_EQ(got[i][1], cases[i].status);
    EXPECT_EQ(got[i][2], cases[i].code);
    EXPECT_EQ(got[i][3], cases[i].message);
    // Field 8 is to. It must be empty for each failure and filled for each result, so both sides
    // of the comparison are true or both false.
    EXPECT_EQ(got[i][8].empty(), std::string(cases[i].status) != "ok");  // to only for results
  }
  EXPECT_EQ(got.back()[1], "ok");
  // Only failures: still 1; only results: 0.
  EXPECT_EQ(batch({"missing.dat"}, dir()).exit_status, 1);
  // A file named twice is worked on twice and is no error.
  EXPECT_EQ(batch({"good.dat", "good.dat"}, dir()).exit_status, 0);
}

TEST_F(BatchProgram, PathsOfAnyLengthAndAnyBytes) {
  // quer4 refuses these names (a slash, a blank, a comma, more than 64
  // characters); quer4-batch reads them like any other.
  const std::string odd = "with blank, comma and \xff byte " + std::string(70, 'x') + ".dat";
  // The directory sub holds the oddly named data file and also receives both signal files.
  fs::create_directories(dir() / "sub");
  file("sub/" + odd, dip_text(60, 0));
  file("plain.dat", dip_text(60, 0));
  // TSV leaves blanks and commas as they are, so splitting at the tabs gives the name back
  // unchanged.
  const ProcessRun r =
      batch({"--format", "tsv", "--signal-dir", "sub", "sub/" + odd, "plain.dat"}, dir());
  EXPECT_EQ(r.exit_status, 0) << r.out;
  const auto got = rows(r);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0][0], "sub/" + odd);
  EXPECT_EQ(got[0][1], "ok");
  EXPECT_EQ(got[0][8], got[1][8]);  // the same data, the same To
  // Taking off the four characters of ".dat" gives the name of the signal file. Both data files
  // have the same contents, so the two signal files must match byte for byte.
  EXPECT_EQ(read_file(dir() / "sub" / (odd.substr(0, odd.size() - 4) + ".sig")),
            read_file(dir() / "sub" / "plain.sig"));
}

TEST_F(BatchProgram, LinesInTheOrderGivenWhateverTheThreads) {
  // 41 files named over and over, 500 names in all.
  std::vector<std::string> distinct;
  // The sizes grow from 30 to 470 samples and the centres move from 0.4 to 0.6. The files thus
  // take different amounts of work and have different results, so rows that changed places would
  // show.
  for (int i = 0; i < 41; ++i) {
    distinct.push_back("d" + std::to_string(i) + ".dat");
    file(distinct.back(), dip_text(30 + 11 * i, 0, 0.4 + 0.005 * i));
  }
  std::vector<std::string> names;
  // 500 is 12 times 41 plus 8, so the first eight files are named 13 times and the others 12
  // times.
  for (int i = 0; i < 500; ++i) names.push_back(distinct[static_cast<std::size_t>(i) % 41]);
  std::string one_thread;
  for (const char* j : {"1", "3", "16"}) {
    std::vector<std::string> args{"--format", "tsv", "-j", j};
    args.insert(args.end(), names.begin(), names.end());
    const ProcessRun r = batch(args, dir());
    const auto got = rows(r);
    ASSERT_EQ(got.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(got[i][0], names[i]) << i;
    // The run with -j 1 comes first and becomes the reference; the runs with 3 and 16 threads must
    // give the same bytes, header included.
    if (one_thread.empty()) one_thread = r.out;
    EXPECT_EQ(r.out, one_thread) << "-j " << j;
  }
}

TEST_F(BatchProgram, StandardInputIsADataFile) {
  // The helper returns the full path, which is then connected to the child's standard input.
  const fs::path data = file("a.dat", dip_text(60, 0));
  const ProcessRun from_file = batch({"--format", "tsv", "a.dat"}, dir());
  const ProcessRun from_stdin = batch({"--format", "tsv", "-"}, dir(), data);
  ASSERT_EQ(rows(from_stdin).size(), 1u);
  EXPECT_EQ(rows(from_stdin)[0][0], "-");
  // The first column differs ("-" against "a.dat"), so both texts are compared from the status on.
  // If either had no "ok", find would give npos and substr would throw, which fails the test.
  EXPECT_EQ(from_stdin.out.substr(from_stdin.out.find("\tok")),
            from_file.out.substr(from_file.out.find("\tok")));
}

TEST_F(BatchProgram, TheMethodAndModelColumnsSayHowToWasFound) {
  // The dip is off the middle of the data, so an answer of 0.5 would not pass as the centre.
  file("a.dat", dip_text(60, 0, 0.45));
  std::string noise;
  // The values jump about between 0.9 and 1.1 with no dip among them, yet they are the same in
  // each run.
  for (int i = 0; i < 40; ++i) {
    noise += std::to_string(i) + " " + std::to_string(1.0 + 0.1 * std::sin(7.3 * i * i)) + "\n";
  }
  file("noise.dat", noise);
  const auto nets = rows(batch({"--format", "tsv", "a.dat"}, dir()));
  // One run covers both files, so the method column has to be filled per file: the same option
  // ends in "fit" for one and "nets" for the other.
  const auto fit = rows(
      batch({"--format", "tsv", "--method", "fit", "--timing-error", "a.dat", "noise.dat"}, dir()));
  ASSERT_EQ(nets.size(), 1u);
  ASSERT_EQ(fit.size(), 2u);
  ASSERT_GE(nets[0].size(), 14u);
  EXPECT_EQ(nets[0][13], "nets");
  const std::vector<std::string>& a = fit[0];
  ASSERT_EQ(a.size(), 15u);
  EXPECT_EQ(a[13], "fit");
  EXPECT_NE(a[14], "");
  // Field 8 is to; the dip was made with its centre at 0.45.
  EXPECT_NEAR(std::stod(a[8]), 0.45, 0.01);
  // The fit must give a To of its own and not hand on the one the nets found.
  EXPECT_NE(a[8], nets[0][8]);
  // Field 10 is timing_error, filled because the option asks for it.
  EXPECT_FALSE(a[10].empty());
  // No shape stands out of the noise: the nets' To, and the warning.
  const std::vector<std::string>& flat = fit[1];
  ASSERT_EQ(flat.size(), 15u);
  EXPECT_EQ(flat[1], "ok");
  // A fit that fails does not fail the file: the status stays ok, field 12 holds the warning,
  // field 13 names the nets as the source of To, and the model is empty.
  EXPECT_EQ(flat[12], "fit_failed");
  EXPECT_EQ(flat[13], "nets");
  EXPECT_EQ(flat[14], "");
}

TEST_F(BatchProgram, AnEpochKeepsTheFractionsOfJulianDates) {
  // The same dip at day 0 and at Julian date 2460123: in single precision the
  // times collapse onto floats 0.25 apart, so by default the first time is
  // taken off in double precision first.
  file("rel.dat", dip_text(80, 0.0));
  // Between 2^21 and 2^22 floats are 0.25 apart, so the 80 times from 2460123 to 2460124 would
  // fall onto just five values.
  file("jd.dat", dip_text(80, 2460123.0));
  const auto tsv = [&](std::vector<std::string> args) {
    // The options go in front of the arguments of each call, so the runs below differ only in
    // epoch and file.
    args.insert(args.begin(), {"--format", "tsv"});
    return rows(batch(args, dir()));
  };
  const auto rel = tsv({"rel.dat"});
  const auto plain = tsv({"--epoch", "none", "jd.dat"});
  const auto given = tsv({"--epoch", "2460123", "jd.dat"});
  const auto by_default = tsv({"jd.dat"});
  const auto automatic = tsv({"--epoch", "auto", "jd.dat"});
  ASSERT_EQ(rel.size(), 1u);
  ASSERT_EQ(plain.size(), 1u);
  // Without an epoch the loss is not hidden: the row carries the time_precision warning in field
  // 12.
  EXPECT_EQ(plain[0][12].find("time_precision") != std::string::npos, true) << plain[0][12];
  EXPECT_EQ(rel[0][12], "");
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(given[0][12], "");
  // To with the epoch put back in double precision: the same float To plus 2460123.
  double to_given = 0, to_auto = 0;
  // This To is read as a float because it was found in single precision. Read as a double, its
  // short decimal text would give a slightly different number, and the exact comparison below
  // would fail.
  float to_rel = 0;
  std::from_chars(given[0][8].data(), given[0][8].data() + given[0][8].size(), to_given);
  std::from_chars(automatic[0][8].data(), automatic[0][8].data() + automatic[0][8].size(), to_auto);
  std::from_chars(rel[0][8].data(), rel[0][8].data() + rel[0][8].size(), to_rel);
  // Exact equality is meant: the float is widened to double first and the epoch added after, as
  // 0.5 + 2460123 = 2460123.5. An addition in single precision would round to a multiple of 0.25.
  EXPECT_EQ(to_given, double(to_rel) + 2460123.0);
  EXPECT_EQ(given[0][9], rel[0][9]);  // e(To) needs no epoch
  EXPECT_EQ(to_auto, to_given);       // the first sample is at 2460123.0
  // The comparisons above only hold the runs equal to each other; this one ties them to the dip's
  // true centre, half a day after the start.
  EXPECT_NEAR(to_given, 2460123.5, 0.01);
  ASSERT_EQ(by_default.size(), 1u);
  // With no --epoch, Julian dates give the same To as --epoch auto, and no warning.
  EXPECT_EQ(by_default[0][8], automatic[0][8]);
  EXPECT_EQ(by_default[0][12], "");
  // Ordinary times keep their bits: the default takes no epoch off them.
  EXPECT_EQ(tsv({"--epoch", "none", "rel.dat"})[0][8], rel[0][8]);
}

TEST_F(BatchProgram, OnATerminalWarningsAndProgressShowOnStandardError) {
  file("jd.dat", dip_text(80, 2460123.0));
  file("rel.dat", dip_text(80, 0.0));
  // Runs with standard error on a pseudo-terminal, where the program shows its warnings.
  const std::string warned = terminal_stderr({"--epoch", "none", "jd.dat"}, dir());
  EXPECT_NE(warned.find("quer4-batch: jd.dat: time_precision: the times lose precision in single "
                        "precision; leave --epoch auto or give an epoch near the times"),
            std::string::npos)
      << warned;
  // -q drops the line of the warning but not its count in the summary. The line ends in CR LF
  // because the terminal puts a carriage return before each newline.
  EXPECT_EQ(terminal_stderr({"-q", "--epoch", "none", "jd.dat"}, dir()),
            "quer4-batch: 1 file: 1 ok, 0 failed, 1 with warnings\r\n");
  EXPECT_EQ(terminal_stderr({"rel.dat"}, dir()),
            "quer4-batch: 1 file: 1 ok, 0 failed, 0 with warnings\r\n");
  // Not on a terminal: the warning is in its column only, and no summary.
  const ProcessRun piped = batch({"--epoch", "none", "jd.dat"}, dir());
  // The same run with standard error not on a terminal leaves it empty, though the results still
  // name the warning.
  EXPECT_EQ(piped.err, "");
  EXPECT_NE(piped.out.find("time_precision"), std::string::npos);

  // Many files: a progress line, cleared before the summary.
  std::vector<std::string> many(2000, "rel.dat");
  // The options are put in front of the 2000 names; the same list serves both runs below.
  many.insert(many.begin(), {"-j", "1"});
  const std::string progress = terminal_stderr(many, dir());
  EXPECT_NE(progress.find(" of 2000 files"), std::string::npos) << progress.substr(0, 200);
  // The carriage return goes back to the start of the line and ESC [K erases to its end; without
  // them the rest of a longer progress line would stay behind the summary.
  const std::string end = "\r\033[Kquer4-batch: 2000 files: 2000 ok, 0 failed, 0 with warnings\r\n";
  // Guards the subtraction below: the sizes are unsigned, and a shorter text would wrap around to
  // a huge position.
  ASSERT_GE(progress.size(), end.size());
  EXPECT_EQ(progress.substr(progress.size() - end.size()), end);
  EXPECT_EQ(batch(many, dir()).err, "");
}

TEST_F(BatchProgram, PastTenWarnedFilesTheWarningsAreCountedByKind) {
  file("jd.dat", dip_text(80, 2460123.0));
  file("rel.dat", dip_text(80, 0.0));
  file("flat.dat", "1 2\n2 2\n3 2\n");
  // 10 is the last count without a grouped line and 11 the first with one; 300 shows that the
  // number of lines stays bounded.
  for (const std::size_t n_warned : {10u, 11u, 300u}) {
    SCOPED_TRACE(n_warned);
    std::vector<std::string> args(n_warned, "jd.dat");
    args.insert(args.begin(), {"--epoch", "none"});  // the times in single precision: warned
    // Three more files follow: one result without a warning and two failures, so that the counts
    // in the summary differ from one another.
    args.insert(args.end(), {"rel.dat", "flat.dat", "missing.dat"});
    const std::string seen = terminal_stderr(args, dir());
    std::size_t per_file = 0;
    // Counts the lines by searching again from one character past each hit; without that step the
    // same hit would be found for ever.
    for (std::size_t at = 0;
         (at = seen.find("quer4-batch: jd.dat: time_precision", at)) != std::string::npos; ++at) {
      ++per_file;
    }
    // Ten lines for single files remain even when the warnings are grouped. With 11 warned files
    // there are ten such lines and then "time_precision: 11 files: ", which counts all of them,
    // not just the one left over.
    EXPECT_EQ(per_file, std::min<std::size_t>(n_warned, 10));
    const bool grouped =
        seen.find("time_precision: " + std::to_string(n_warned) + " files: ") != std::string::npos;
    EXPECT_EQ(grouped, n_warned > 10)
        << seen.substr(seen.size() - std::min<std::size_t>(seen.size(), 600));
    // Failures always have their line, and the summary closes.
    EXPECT_NE(seen.find("quer4-batch: flat.dat: constant_signal: the signal is constant"),
              std::string::npos);
    EXPECT_NE(seen.find("quer4-batch: missing.dat: file_not_found: File not found error"),
              std::string::npos);
    // For 11 warned files this reads 14 files: 12 ok, 2 failed, 11 with warnings. Warned files
    // count as ok, and rel.dat is the one ok file beyond them.
    EXPECT_NE(seen.find("quer4-batch: " + std::to_string(n_warned + 3) +
                        " files: " + std::to_string(n_warned + 1) + " ok, 2 failed, " +
                        std::to_string(n_warned) + " with warnings\r\n"),
              std::string::npos);
    // With -q no warning at all; the failures still show.
    args.insert(args.begin(), "-q");
    // Silence about the warnings covers the grouped line as well, since the search is for the bare
    // name of the warning.
    const std::string quiet = terminal_stderr(args, dir());
    EXPECT_EQ(quiet.find("time_precision"), std::string::npos);
    EXPECT_NE(quiet.find("quer4-batch: flat.dat: constant_signal"), std::string::npos);
  }
}

TEST_F(BatchProgram, FailedFilesHaveALineOnStandardErrorWhereverTheResultsGo) {
  file("good.dat", dip_text(60, 0));
  file("flat.dat", "1 2\n2 2\n3 2\n");
  // The whole of standard error is compared, so good.dat may add no line and there is no summary.
  // The failures come in the order in which the files were named.
  const std::string lines =
      "quer4-batch: flat.dat: constant_signal: the signal is constant: no extremum to find\n"
      "quer4-batch: missing.dat: file_not_found: File not found error opening the file\n";
  const ProcessRun to_stdout = batch({"good.dat", "flat.dat", "missing.dat"}, dir());
  EXPECT_EQ(to_stdout.err, lines);
  const ProcessRun to_file = batch({"-o", "res.csv", "good.dat", "flat.dat", "missing.dat"}, dir());
  EXPECT_EQ(to_file.exit_status, 1);
  // With -o, standard output stays empty, without even a header.
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(to_file.err, lines);
  // The file holds the same bytes as standard output did, rows of the failed files included.
  EXPECT_EQ(read_file(dir() / "res.csv"), to_stdout.out);
  // With --ephemeris as well: a file that failed, or one of whose cycles did.
  std::string level;
  // 101 samples at times 0 to 1, each with the value 2: the file can be read, but a cycle cut from
  // it is constant.
  for (int i = 0; i <= 100; ++i) level += std::to_string(i * 0.01) + " 2\n";
  file("level.dat", level);
  const ProcessRun cycles = batch(
      {"--ephemeris", "0.5,1", "-o", "cycles.csv", "good.dat", "level.dat", "missing.dat"}, dir());
  EXPECT_EQ(cycles.exit_status, 1);
  EXPECT_EQ(cycles.out, "");
  // The line for level.dat says which cycle failed. The one for missing.dat names no cycle,
  // because the file could not be opened at all.
  EXPECT_EQ(cycles.err,
            "quer4-batch: level.dat: constant_signal: cycle 0: the signal is constant: no "
            "extremum to find\n"
            "quer4-batch: missing.dat: file_not_found: File not found error opening the file\n");
}

TEST_F(BatchProgram, NamesFromAListOneALineOrNulSeparated) {
  file("a.dat", dip_text(60, 0));
  file("b b.dat", dip_text(70, 0, 0.4));
  // A name with a line end in it cannot stand in a list of lines, so it appears just in the list
  // separated by NUL bytes.
  file("c\nd.dat", dip_text(80, 0, 0.6));
  write_file(dir() / "lines", "a.dat\nb b.dat\n\na.dat");  // an empty line, no last line end
  // The length is given because a plain literal would stop at the first NUL. It counts 5 + 1 + 7 +
  // 1 + 7 + 1 = 22 bytes, the closing NUL included.
  write_file(dir() / "nul", std::string("a.dat\0b b.dat\0c\nd.dat\0", 22));
  const ProcessRun given = batch({"--format", "tsv", "a.dat", "b b.dat", "a.dat"}, dir());
  const ProcessRun listed = batch({"--format", "tsv", "--files-from", "lines"}, dir());
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  // The list acts as if its names had been typed: the empty line is skipped, the last name counts
  // without a line end, and a.dat appears twice.
  EXPECT_EQ(listed.out, given.out);
  const ProcessRun from_stdin =
      batch({"--format", "tsv", "--files-from", "-"}, dir(), dir() / "lines");
  EXPECT_EQ(from_stdin.out, given.out);
  // A list written with CR LF line ends, and a line of blanks.
  write_file(dir() / "crlf", "a.dat\r\nb b.dat\r\n \t\r\na.dat\r\n");
  // The carriage return is not taken as part of the name and the line of blanks is skipped, while
  // the blank inside "b b.dat" stays.
  EXPECT_EQ(batch({"--format", "tsv", "--files-from", "crlf"}, dir()).out, given.out);
  const ProcessRun nul = batch({"--format=jsonl", "-0", "--files-from=nul", "a.dat"}, dir());
  EXPECT_EQ(nul.exit_status, 0) << nul.err;
  // One name from the command line and three from the list make four lines, as JSON lines have no
  // header. The line end in the last name is escaped, so it does not split its row.
  EXPECT_EQ(lines_of(nul.out).size(), 4u);  // command line first, then the list
  EXPECT_EQ(lines_of(nul.out)[3].rfind("{\"file\":\"c\\nd.dat\",\"status\":\"ok\"", 0), 0u)
      << nul.out;
  // --no-header leaves only the rows, so that runs can be joined.
  const ProcessRun bare = batch({"--no-header", "--files-from", "lines"}, dir());
  const ProcessRun full = batch({"--files-from", "lines"}, dir());
  // Splitting took the line end off the header, so it is put back before the two texts are
  // compared.
  EXPECT_EQ(lines_of(full.out)[0] + "\n" + bare.out, full.out);
}

TEST_F(BatchProgram, OutputFileIsRenamedIntoPlaceWhenComplete) {
  file("a.dat", dip_text(60, 0));
  // The results must replace a file that is already there, not be added to it.
  write_file(dir() / "res.csv", "old results\n");
  const ProcessRun r = batch({"-o", "res.csv", "a.dat"}, dir());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(read_file(dir() / "res.csv"), batch({"a.dat"}, dir()).out);
  // Nothing beside it: no temporary file stays.
  std::vector<std::string> names;
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  for (const auto& e : fs::directory_iterator(dir())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.dat", "res.csv"}));
  // A directory that is not there: nothing is written, exit 1.
  const ProcessRun nowhere = batch({"-o", "no/res.csv", "a.dat"}, dir());
  // An output that cannot be opened gives status 1, not the 2 of a usage error, and no usage lines
  // follow the message.
  EXPECT_EQ(nowhere.exit_status, 1);
  EXPECT_EQ(nowhere.err,
            "quer4-batch: cannot write --output 'no/res.csv': No such file or directory\n");
  // A device is written as it is.
  EXPECT_EQ(batch({"-o", "/dev/null", "a.dat"}, dir()).exit_status, 0);
  // A write that fails half way: the old file stays, and nothing beside it.
  const ProcessRun full =
      batch({"-o", "res.csv", "a.dat", "a.dat", "a.dat"}, dir(), "/dev/null", [] {
        // A limit of 200 bytes per file falls among the rows: the header takes 111 bytes and three
        // rows follow. By default a write beyond the limit raises a signal that ends the process,
        // so to get the message and the status 1 expected below, the program must see the write
        // fail instead.
        const rlimit small{200, 200};
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(127);
      });
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_EQ(full.err, "quer4-batch: writing the results failed: File too large\n");
  // The list still holds the names from the first look and must be emptied before it is filled
  // again.
  names.clear();
  for (const auto& e : fs::directory_iterator(dir())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.dat", "res.csv"}));
  // The file still has the one row of the first run, not a part of the three that were being
  // written.
  EXPECT_EQ(read_file(dir() / "res.csv"), batch({"a.dat"}, dir()).out);
}

}  // namespace
