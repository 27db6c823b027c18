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
