// One data file through quer4-batch: read, estimate, signal file, result row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "batch/options.h"
#include "batch/result_line.h"

namespace batch {

// The recognized-signal file of a data file: DIR/ and the file's base name
// with its last extension replaced by .sig ("stdin.sig" for -).
std::string signal_path(std::string_view dir, std::string_view data_file);

// The bytes quer4 writes into a recognized-signal file for this result.
std::string signal_text(const quer4::Result& r);

// The samples of a data file, read by the program's rules.
struct FileSamples {
  // Zero where a null or a slash left an item unread, as in quer4.
  std::vector<float> times;
  std::vector<float> values;
  std::vector<double> exact_times;  // the times before their rounding to single precision
  int n_given = 0;                  // complete samples the file holds
  bool failed = false;
  std::string status;  // when failed: the error kind, as in the status column
  int code = 0;
  long line = 0;  // 0 unless a value was refused
  std::string message;
};

// Reads the samples of the file ("-": standard input): all (capacity 0), or
// at most capacity of them, counting the rest.
FileSamples read_data_file(const std::string& path, int capacity);

// Reads the file ("-": standard input), estimates it, writes its signal file
// when asked, and returns its row.  Never throws for a failure of the file.
Row run_file(const std::string& path, const BatchOptions& options);

}  // namespace batch
