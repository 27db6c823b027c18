/*
 * Turns the ephemeris mode's command-line options into an EphemerisOptions, reporting a usage
 * error as text and success as an empty string. An option's name is looked up first, then parsed
 * one at a time into the shared struct. The check across options has to wait until the last is
 * parsed, because --window may come before the --ephemeris it needs.
 */
#include "batch/ephemeris_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "batch/terminal_text.h"

namespace batch {

namespace {

// The number must fill the whole text: "1.5x" leaves r.ptr short of end and fails. from_chars
// reads "nan" and "inf" as numbers, so isfinite turns them away.
bool parse_double(std::string_view text, double& value) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  return !text.empty() && r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

}  // namespace

bool is_ephemeris_option(std::string_view name) {
  return ephemeris_option_takes_value(name) || name == "--oc-fit";
}

bool ephemeris_option_takes_value(std::string_view name) {
  return name == "--ephemeris" || name == "--window" || name == "--phase" || name == "--plot";
}

// An unknown name falls through and returns empty, like success, so names must pass
// is_ephemeris_option first.
std::string parse_ephemeris_option(std::string_view name, std::string_view value,
                                   EphemerisOptions& o) {
  const std::string shown = std::string(name) + " " + quoted(value);
  if (name == "--ephemeris") {
    // Splits at the first comma: "100.5,0.25" gives t0 100.5 and period 0.25, while a second comma
    // fails as trailing text.
    const auto comma = value.find(',');
    double t0 = 0, period = 0;
    if (comma == std::string_view::npos || !parse_double(value.substr(0, comma), t0) ||
        !parse_double(value.substr(comma + 1), period) || !(period > 0)) {
      return "not T0,P with a period P > 0: " + shown;
    }
    o.on = true;
    o.ephemeris.t0 = t0;
    o.ephemeris.period = period;
  } else if (name == "--window") {
    // Zero is refused because a window of 0 stands for the default.
    if (!parse_double(value, o.ephemeris.window) || !(o.ephemeris.window > 0)) {
      return "not a width > 0: " + shown;
    }
    o.window_or_phase_given = true;
  } else if (name == "--phase") {
    if (!parse_double(value, o.ephemeris.phase)) return "not a number: " + shown;
    o.window_or_phase_given = true;
  } else if (name == "--oc-fit") {
    o.oc_fit = true;
  } else if (name == "--plot") {
    if (value.empty()) return "an empty file name: --plot";
    // gnuplot would cut the name at a line end or echo it raw to the terminal.
    if (std::any_of(value.begin(), value.end(),
                    [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
      return "a control character in the file name: " + shown;
    }
    o.plot = value;
  }
  return {};
}

std::string check_ephemeris_options(const EphemerisOptions& o, bool signal_dir) {
  if (o.on && signal_dir) return "--signal-dir does not go with --ephemeris";
  if (!o.on && (o.window_or_phase_given || o.oc_fit || !o.plot.empty())) {
    return "--window, --phase, --oc-fit and --plot need --ephemeris T0,P";
  }
  return {};
}

}  // namespace batch
