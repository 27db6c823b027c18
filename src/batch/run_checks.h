// What quer4-batch settles before it reads a data file or writes a byte:
// the names of the files, and that no two parts of the run would trample on
// each other.  Each check gives the message of a usage error, or "".
#pragma once

#include <string>

#include "batch/file_list.h"
#include "batch/input_files.h"
#include "batch/options.h"

namespace batch {

// The data files: those named on the command line, then those of each
// --files-from list in turn.
std::string gather_files(const BatchOptions& options, FileList& files);

// Standard input is read once: as one data file (-) or as one list.
std::string standard_input_read_once(const BatchOptions& options, const FileList& files);

// --signal-dir is a directory, no two data files would write the same
// signal file, and none would write -o.
std::string signal_files_distinct(const BatchOptions& options, const FileList& files);

// Whether an output may be an input of the run, so that the inputs must be
// known first: with signal files, or when standard output or -o is a
// regular file.
bool outputs_may_meet_inputs(const BatchOptions& options);

// Neither standard output nor -o nor --plot is a data file or a list of
// names of the run, and --plot is not where the results go.  The one that
// receives the results is then added to inputs, so that no signal file
// replaces it either.
std::string outputs_are_not_inputs(const BatchOptions& options, const FileList& files,
                                   InputFiles& inputs);

}  // namespace batch
