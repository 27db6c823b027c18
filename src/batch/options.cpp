/*
 * Turns the command line into BatchOptions, or into a request for help, the version or a usage
 * error. parse_command_line goes through the arguments once: it splits each option into name and
 * value, checks the name against the known ones, and then stores the value through a small parser
 * that accepts only a whole, well-formed text. Rules that join several options wait until the loop
 * has ended, so the order of the options does not matter to them. The core count that limits -j
 * here is also the default number of threads.
 */
#include "batch/options.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <thread>

#include "batch/terminal_text.h"
#include "textio/number_text.h"

namespace batch {

int available_cores() {
  cpu_set_t set;
  // The affinity mask counts only the cores this process may run on, which can be fewer than the
  // machine has. The second way is for when the mask cannot be read.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the number is unknown; at least one thread is needed.
  return n == 0 ? 1 : static_cast<int>(n);
}

// 8 cores allow 32 threads; from 256 cores on the limit stays at 1024.
int most_threads() { return std::min(1024, 4 * available_cores()); }

// Printed for --help and after every usage error in main. The text is written by hand, not derived
// from the parser, so a new option or a changed default has to be entered here as well.
const char* usage_text() {
  return "usage: quer4-batch [options] FILE...\n"
         "       quer4-batch [options] --files-from LIST [FILE...]\n"
         "Estimates the time of extremum of each data file (- for standard input) and\n"
         "writes one result line per file, in the order given, to standard output.\n"
         "  --files-from LIST        also the files named in LIST, one a line\n"
         "                           (- for standard input)\n"
         "  -0, --null               the names in LIST end in a NUL byte, not a line end\n"
         "  -o, --output FILE        write the results to FILE, renamed into place when\n"
         "                           complete\n"
         "  --no-header              no header line\n"
         "  -q, --quiet              no warnings on the terminal\n"
         "  -k K                     memory parameter, 0 < K < 1 (default 0.4)\n"
         "  --any-k                  accept any K\n"
         "  --extremum auto|min|max  the extremum sought (default auto: the polarity rule)\n"
         "  --epoch auto|none|T      time taken off the times, in double precision,\n"
         "                           and put back on To (default auto: the first\n"
         "                           sample's time where single precision would lose\n"
         "                           the times' resolution, else none; none: the\n"
         "                           file's own times in single precision, as quer4)\n"
         "  --signal-dir DIR         write each recognized signal to DIR/NAME.sig\n"
         "  --format csv|tsv|jsonl   result lines (default csv)\n"
         "  --timing-error           also estimate the uncertainty of To\n"
         "  --method nets|fit        how To is found (default nets: the program's nets;\n"
         "                           fit: a least-squares model of the extremum's shape)\n"
         "  --max-samples N          use only the first N samples of each file (default:\n"
         "                           all; 512 with --epoch none gives quer4's results)\n"
         "  --columns T,Y[,E]        the time, value and error columns, by number from 1\n"
         "                           or by the header's name (default 1,2)\n"
         "  --delimiter D            auto, blank, comma or semicolon (default auto: per file)\n"
         "  --magnitudes             the values are magnitudes (smaller is brighter):\n"
         "                           min is the faintest point, max the brightest\n"
         "  -j N                     threads (default: all cores; at most 4 a core)\n"
         "  --ephemeris T0,P         one row for every cycle E whose predicted time\n"
         "                           T0 + (E + PH) * P lies within the data: the window\n"
         "                           there, estimated on its own, and its O-C\n"
         "  --window W               the windows' width (default: three times the\n"
         "                           extremum's width at half depth in the folded data)\n"
         "  --phase PH               0 for primaries (default), 0.5 for secondaries\n"
         "  --oc-fit                 end each file's rows with the refined ephemeris\n"
         "  --plot FILE.png          draw the O-C diagram (needs gnuplot)\n"
         "  --help                   show this text\n"
         "  --version                show the release\n";
}

namespace {

bool parse_k(std::string_view text, float& k) {
  // Only the form is checked here. The range 0 < K < 1 waits for the end of the command line,
  // since --any-k may still follow.
  return !text.empty() && scan_number(text, k) == NumberScanner::Result::number;
}

bool parse_double(std::string_view text, double& value) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  // r.ptr == end refuses trailing characters, as in 12.5x. from_chars also reads inf and nan,
  // which isfinite turns away.
  return r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

bool parse_count(std::string_view text, int& n) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, n);
  // An empty text, trailing characters and a number beyond int all fail; 0 passes, and means all
  // samples for --max-samples.
  return r.ec == std::errc() && r.ptr == end && n >= 0;
}

// A count of threads; one beyond int's range is INT_MAX, refused as too many.
bool parse_threads(std::string_view text, int& n) {
  const char* end = text.data() + text.size();
  long long count = 0;
  const auto r = std::from_chars(text.data(), end, count);
  if (r.ptr != end || count < 1) return false;
  if (r.ec == std::errc::result_out_of_range) count = std::numeric_limits<int>::max();
  if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return false;
  // 3000000000 becomes 2147483647 instead of wrapping in the cast, and the -j branch then refuses
  // it as beyond most_threads().
  n = static_cast<int>(std::min<long long>(count, std::numeric_limits<int>::max()));
  return true;
}

// Returns a fresh outcome, so the options read before the error are dropped with the old one.
ParseOutcome usage_error(std::string message) {
  ParseOutcome p;
  p.action = ParseOutcome::Action::usage_error;
  p.error = std::move(message);
  return p;
}

}  // namespace

ParseOutcome parse_command_line(int argc, const char* const* argv) {
  ParseOutcome p;
  BatchOptions& o = p.options;
  bool any_k = false;
  bool k_given = false;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone - is a file name (standard input), and so is everything after --. The test for an
    // empty argument must come before arg[0].
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      o.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // The option's name and its value: "--name=value", "--name value", "-kV", "-k V".
    std::string_view name = arg;
    std::string_view value;
    bool has_value = false;
    if (arg.starts_with("--")) {
      // Only the first = divides, so a value may hold one itself: --output=a=b names the file a=b.
      if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        has_value = true;
      }
    } else if (arg.size() > 2) {
      // The rest of a short option is its value: -k0.3 gives 0.3. Short options therefore cannot
      // be bundled; -qo is -q with the value o, which is refused below.
      name = arg.substr(0, 2);
      value = arg.substr(2);
      has_value = true;
    }
    // From here on these options have one spelling, which the tests and the messages below rely
    // on.
    if (name == "-o") name = "--output";
    if (name == "-q") name = "--quiet";
    if (name == "-0") name = "--null";
    // An option with a value must be listed here as well as in the chain below; otherwise its
    // argument would not be taken from the command line.
    const bool takes_value = name == "-k" || name == "-j" || name == "--extremum" ||
                             name == "--epoch" || name == "--signal-dir" || name == "--format" ||
                             name == "--method" || name == "--max-samples" || name == "--output" ||
                             name == "--files-from" || name == "--columns" ||
                             name == "--delimiter" || ephemeris_option_takes_value(name);
    // The chain below has no final else, so a name listed here without a branch there would be
    // accepted and do nothing.
    const bool known = takes_value || name == "--any-k" || name == "--timing-error" ||
                       name == "--help" || name == "--version" || name == "--no-header" ||
                       name == "--quiet" || name == "--null" || name == "--magnitudes" ||
                       is_ephemeris_option(name);
    if (!known) return usage_error("unknown option " + quoted(arg));
    // has_value and not value is tested, so --quiet= is refused too, although its value is empty.
    if (!takes_value && has_value) {
      return usage_error("option " + quoted(name) + " takes no value");
    }
    if (takes_value && !has_value) {
      if (i + 1 >= argc) return usage_error("option " + std::string(name) + " needs a value");
      // The next argument is taken whatever it looks like, so --epoch -5 works without an equals
      // sign; the increment keeps the loop from reading it again as an option or a file.
      value = argv[++i];
    }
    // The option and its quoted value, made once for the error messages of the branches below.
    const std::string given = std::string(name) + " " + quoted(value);
    if (is_ephemeris_option(name)) {
      if (std::string error = parse_ephemeris_option(name, value, o.ephemeris); !error.empty()) {
        return usage_error(error);
      }
    } else if (name == "--help") {
      // Ends the parsing at once: an error in an earlier argument has already been returned, and
      // later arguments are not looked at.
      p.action = ParseOutcome::Action::help;
      return p;
    } else if (name == "--version") {
      p.action = ParseOutcome::Action::version;
      return p;
    } else if (name == "--any-k") {
      any_k = true;
    } else if (name == "--timing-error") {
      o.estimate.timing_error = true;
    } else if (name == "--magnitudes") {
      // Also changes the words of the extremum column, which extremum_text takes from this flag.
      o.estimate.magnitudes = true;
    } else if (name == "--columns") {
      datafile::Columns columns;
      std::string why;
      if (!datafile::parse_columns(value, columns, why)) return usage_error(why + ": " + given);
      o.read.columns = columns;
    } else if (name == "--delimiter") {
      if (!datafile::parse_delimiter(value, o.read.delimiter)) {
        return usage_error("not auto, blank, comma or semicolon: " + given);
      }
    } else if (name == "-k") {
      if (!parse_k(value, o.estimate.k)) return usage_error("not a number: " + given);
      // Remembered so that the range check below concerns only a k from the command line, not the
      // default.
      k_given = true;
    } else if (name == "-j") {
      if (!parse_threads(value, o.threads)) {
        return usage_error("not a number of threads: " + given);
      }
      // On 8 cores -j 32 passes and -j 33 is refused. The parser lets nothing below 1 through, so
      // a count of 0 or less in main can only mean that -j was not given, and main then takes all
      // cores.
      if (o.threads > most_threads()) {
        return usage_error("too many threads: " + given + " (at most " +
                           std::to_string(most_threads()) + ", four for each of the " +
                           std::to_string(available_cores()) + " cores, 1024 at most)");
      }
    } else if (name == "--max-samples") {
      // estimate_file hands this limit to the reader as well as to the estimate.
      if (!parse_count(value, o.estimate.max_samples)) {
        return usage_error("not a number of samples (0 for all): " + given);
      }
    } else if (name == "--extremum") {
      if (value == "auto") {
        o.estimate.extremum = quer4::Extremum::automatic;
      } else if (value == "min") {
        o.estimate.extremum = quer4::Extremum::minimum;
      } else if (value == "max") {
        o.estimate.extremum = quer4::Extremum::maximum;
      } else {
        return usage_error("not auto, min or max: " + given);
      }
    } else if (name == "--epoch") {
      using Kind = quer4::Epoch::Kind;
      if (value == "none") {
        // The 0.0 only fills the structure; the kind says that no time was given.
        o.estimate.epoch = {Kind::none, 0.0};
      } else if (value == "auto") {
        o.estimate.epoch = {Kind::automatic, 0.0};
      } else {
        double t = 0;
        if (!parse_double(value, t)) return usage_error("not none, auto or a time: " + given);
        // --epoch 0 is a given time and keeps this kind, distinct from none.
        o.estimate.epoch = {Kind::given, t};
      }
    } else if (name == "--format") {
      if (value == "csv") {
        o.format = Format::csv;
      } else if (value == "tsv") {
        o.format = Format::tsv;
      } else if (value == "jsonl") {
        o.format = Format::jsonl;
      } else {
        return usage_error("not csv, tsv or jsonl: " + given);
      }
    } else if (name == "--method") {
      if (value == "nets") {
        o.estimate.method = quer4::Method::nets;
      } else if (value == "fit") {
        o.estimate.method = quer4::Method::fit;
      } else {
        return usage_error("not nets or fit: " + given);
      }
    } else if (name == "--signal-dir") {
      // An empty signal_dir means that no signal files are wanted, so an empty name would
      // otherwise switch them off without a word.
      if (value.empty()) return usage_error("an empty directory name: --signal-dir");
      o.signal_dir = value;
    } else if (name == "--output") {
      if (value.empty()) return usage_error("an empty file name: --output");
      o.output = value;
    } else if (name == "--files-from") {
      if (value.empty()) return usage_error("an empty file name: --files-from");
      // May be given more than once: the lists add up, whereas for a single setting such as
      // --format the last one holds.
      o.files_from.emplace_back(value);
    } else if (name == "--no-header") {
      o.header = false;
    } else if (name == "--quiet") {
      o.quiet = true;
    } else if (name == "--null") {
      // One flag for the whole run, wherever it stands among the options; it is not tied to the
      // --files-from next to it.
      o.nul_separated = true;
    }
  }
  // After the loop, so that --any-k counts before or after -k: with it -k 1.5 passes, without it
  // 1.5 is refused. Both ends are excluded, and the negated form refuses a NaN as well, since its
  // comparisons are false.
  if (k_given && !any_k && !(o.estimate.k > 0.0f && o.estimate.k < 1.0f)) {
    return usage_error("k must lie in 0 < K < 1 (or give --any-k): -k " +
                       shortest_digits(o.estimate.k));
  }
  // Also after the loop, because the check needs the complete ephemeris options and whether
  // --signal-dir was given anywhere.
  if (std::string error = check_ephemeris_options(o.ephemeris, !o.signal_dir.empty());
      !error.empty()) {
    return usage_error(error);
  }
  // A list named by --files-from is enough here; it has not been opened yet, so it may still turn
  // out to hold no names. --help and --version have returned before this and need no file.
  if (o.files.empty() && o.files_from.empty()) return usage_error("no data file given");
  return p;
}

}  // namespace batch
