// The command line of quer4-batch.
#pragma once

#include <string>
#include <vector>

#include "batch/ephemeris_options.h"
#include "batch/result_line.h"
#include "datafile/data_file.h"
#include "quer4/quer4.h"

namespace batch {

struct BatchOptions {
  quer4::Options estimate;     // k, extremum, timing_error, method, max_samples, epoch, magnitudes
  datafile::ReadOptions read;  // columns, delimiter (max_samples is the estimate's)
  Format format = Format::csv;
  std::string signal_dir;               // empty: no signal files
  int threads = 0;                      // 0: all cores
  EphemerisOptions ephemeris;           // --ephemeris and the options that go with it
  std::vector<std::string> files;       // named on the command line
  std::vector<std::string> files_from;  // lists of names ("-": standard input)
  bool nul_separated = false;           // the lists' names end in NUL, not a line feed
  std::string output;                   // -o: empty for standard output
  bool header = true;
  bool quiet = false;  // no warnings on the terminal
};

// The cores this process may run on.
int available_cores();

// The most threads -j may ask for: four for each core, and 1024 at most.
int most_threads();

struct ParseOutcome {
  enum class Action { run, help, version, usage_error };
  Action action = Action::run;
  std::string error;  // for usage_error: the one-line message
  BatchOptions options;
};

ParseOutcome parse_command_line(int argc, const char* const* argv);

// The usage text, ending in a line end.
const char* usage_text();

}  // namespace batch
