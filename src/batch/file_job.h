// One data file through quer4-batch: read, estimate, signal file, result row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "batch/input_files.h"
#include "batch/options.h"
#include "batch/result_line.h"

namespace batch {

// The recognized-signal file of a data file: DIR/ and the file's base name
// with its last extension replaced by .sig ("stdin.sig" for -).
std::string signal_path(std::string_view dir, std::string_view data_file);
// That base name without .sig: two data files clash when theirs are equal.
std::string_view signal_base(std::string_view data_file);

// The bytes quer4 writes into a recognized-signal file for this result.
std::string signal_text(const quer4::Result& r);

// The samples of a data file, read by the program's rules.
struct FileSamples {
  // Zero where a null or a slash left an item unread, as in quer4.
  std::vector<float> times;
  std::vector<float> values;
  std::vector<float> errors;        // empty unless the file's columns name an error column
  std::vector<double> exact_times;  // the times before their rounding to single precision
  int n_given = 0;                  // complete samples the file holds
  bool failed = false;
  std::string status;  // when failed: the error kind, as in the status column
  int code = 0;
  long line = 0;  // 0 unless a value was refused
  std::string message;
};

// Reads the samples of the file ("-": standard input): all (capacity 0), or
// at most capacity of them, counting the rest.  Only a regular file is read
// (or standard input): a FIFO or a device is refused without waiting for it,
// and so is a name holding a NUL byte.
FileSamples read_data_file(const std::string& path, int capacity);

// Reads the file ("-": standard input), estimates it, writes its signal file
// under a temporary name when asked, and returns its row.  A signal file is
// never written onto one of the inputs, nor through a link, nor onto what is
// not a regular file.  Never throws for a failure of the file.
Row run_file(const std::string& path, const BatchOptions& options, const InputFiles& inputs);

// Renames the row's signal file, written under a temporary name, onto its
// own; the row fails when that fails.  Called just before the row is written,
// so that a signal file exists only for a row written.
void finish_signal_file(Row& row);

}  // namespace batch
