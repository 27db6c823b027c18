#include "batch/options.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "textio/number_text.h"

namespace batch {

const char* usage_text() {
  return "usage: quer4-batch [options] FILE...\n"
         "Estimates the time of extremum of each data file (- for standard input) and\n"
         "writes one result line per file, in the order given, to standard output.\n"
         "  -k K                     memory parameter, 0 < K < 1 (default 0.4)\n"
         "  --any-k                  accept any K\n"
         "  --extremum auto|min|max  the extremum sought (default auto: the polarity rule)\n"
         "  --epoch none|auto|T      time taken off the times and put back on To\n"
         "                           (default none; auto: the first sample's time)\n"
         "  --signal-dir DIR         write each recognized signal to DIR/NAME.sig\n"
         "  --format csv|tsv|jsonl   result lines (default csv)\n"
         "  --timing-error           also estimate the uncertainty of To\n"
         "  --method nets|fit        how To is found (default nets: the program's nets;\n"
         "                           fit: a least-squares model of the extremum's shape)\n"
         "  --max-samples N          use only the first N samples of each file (default:\n"
         "                           all; 512 with --epoch none gives quer4's results)\n"
         "  -j N                     threads (default: all cores)\n"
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
  return !text.empty() && scan_number(text, k) == NumberScanner::Result::number;
}

bool parse_double(std::string_view text, double& value) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  return r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

bool parse_count(std::string_view text, int& n) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, n);
  return r.ec == std::errc() && r.ptr == end && n >= 0;
}

bool parse_threads(std::string_view text, int& n) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, n);
  return r.ec == std::errc() && r.ptr == end && n >= 1 && n <= 4096;
}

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
      if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        has_value = true;
      }
    } else if (arg.size() > 2) {
      name = arg.substr(0, 2);
      value = arg.substr(2);
      has_value = true;
    }
    const bool takes_value = name == "-k" || name == "-j" || name == "--extremum" ||
                             name == "--epoch" || name == "--signal-dir" || name == "--format" ||
                             name == "--method" || name == "--max-samples" ||
                             ephemeris_option_takes_value(name);
    const bool known = takes_value || name == "--any-k" || name == "--timing-error" ||
                       name == "--help" || name == "--version" || is_ephemeris_option(name);
    if (!known) return usage_error("unknown option " + std::string(arg));
    if (!takes_value && has_value) {
      return usage_error("option " + std::string(name) + " takes no value");
    }
    if (takes_value && !has_value) {
      if (i + 1 >= argc) return usage_error("option " + std::string(name) + " needs a value");
      value = argv[++i];
    }
    const std::string shown = std::string(name) + " " + std::string(value);
    if (is_ephemeris_option(name)) {
      if (std::string error = parse_ephemeris_option(name, value, o.ephemeris); !error.empty()) {
        return usage_error(error);
      }
    } else if (name == "--help") {
      p.action = ParseOutcome::Action::help;
      return p;
    } else if (name == "--version") {
      p.action = ParseOutcome::Action::version;
      return p;
    } else if (name == "--any-k") {
      any_k = true;
    } else if (name == "--timing-error") {
      o.estimate.timing_error = true;
    } else if (name == "-k") {
      if (!parse_k(value, o.estimate.k)) return usage_error("not a number: " + shown);
      k_given = true;
    } else if (name == "-j") {
      if (!parse_threads(value, o.threads)) {
        return usage_error("not a number of threads (1 to 4096): " + shown);
      }
    } else if (name == "--max-samples") {
      if (!parse_count(value, o.estimate.max_samples)) {
        return usage_error("not a number of samples (0 for all): " + shown);
      }
    } else if (name == "--extremum") {
      if (value == "auto") {
        o.estimate.extremum = quer4::Extremum::automatic;
      } else if (value == "min") {
        o.estimate.extremum = quer4::Extremum::minimum;
      } else if (value == "max") {
        o.estimate.extremum = quer4::Extremum::maximum;
      } else {
        return usage_error("not auto, min or max: " + shown);
      }
    } else if (name == "--epoch") {
      if (value == "none") {
        o.epoch = {};
      } else if (value == "auto") {
        o.epoch = {Epoch::Kind::automatic, 0.0};
      } else {
        double t = 0;
        if (!parse_double(value, t)) return usage_error("not none, auto or a time: " + shown);
        o.epoch = {Epoch::Kind::given, t};
      }
    } else if (name == "--format") {
      if (value == "csv") {
        o.format = Format::csv;
      } else if (value == "tsv") {
        o.format = Format::tsv;
      } else if (value == "jsonl") {
        o.format = Format::jsonl;
      } else {
        return usage_error("not csv, tsv or jsonl: " + shown);
      }
    } else if (name == "--method") {
      if (value == "nets") {
        o.estimate.method = quer4::Method::nets;
      } else if (value == "fit") {
        o.estimate.method = quer4::Method::fit;
      } else {
        return usage_error("not nets or fit: " + shown);
      }
    } else if (name == "--signal-dir") {
      if (value.empty()) return usage_error("an empty directory name: --signal-dir");
      o.signal_dir = value;
    }
  }
  if (k_given && !any_k && !(o.estimate.k > 0.0f && o.estimate.k < 1.0f)) {
    return usage_error("k must lie in 0 < K < 1 (or give --any-k): -k " +
                       shortest_digits(o.estimate.k));
  }
  if (std::string error = check_ephemeris_options(o.ephemeris, !o.signal_dir.empty());
      !error.empty()) {
    return usage_error(error);
  }
  if (o.files.empty()) return usage_error("no data file given");
  return p;
}

}  // namespace batch
