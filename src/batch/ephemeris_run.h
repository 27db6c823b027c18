// quer4-batch --ephemeris: every cycle of every named data file, one row a
// cycle, the windows of a file on all threads.
#pragma once

#include "batch/file_list.h"
#include "batch/options.h"

namespace batch {

// Writes the rows (and the refined ephemerides, and the picture) of all the
// files, to standard output or -o; the exit status: 0, or 1 when a file
// failed, a window's estimate failed (status other than ok or gap), the
// results could not be written or the picture could not be drawn.
int run_ephemeris(const BatchOptions& options, const FileList& files, int threads);

}  // namespace batch
