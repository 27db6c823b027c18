// The options of quer4-batch's ephemeris mode: --ephemeris T0,P, --window,
// --phase, --oc-fit and --plot.
#pragma once

#include <string>
#include <string_view>

#include "quer4/quer4.h"

namespace batch {

struct EphemerisOptions {
  bool on = false;             // --ephemeris was given
  quer4::Ephemeris ephemeris;  // window 0: the default
  bool oc_fit = false;
  std::string plot;  // empty: no picture
  bool window_or_phase_given = false;
};

bool is_ephemeris_option(std::string_view name);
bool ephemeris_option_takes_value(std::string_view name);
// Takes one option; the usage error, or empty.
std::string parse_ephemeris_option(std::string_view name, std::string_view value,
                                   EphemerisOptions& o);
// After all options: the usage error of options that need --ephemeris or do
// not go with it, or empty.
std::string check_ephemeris_options(const EphemerisOptions& o, bool signal_dir);

}  // namespace batch
