// What quer4-batch sets up in its process before it opens any file, and the
// signals that ask it to stop.
#pragma once

namespace batch {

// Opens /dev/null on each of descriptors 0 to 2 that is closed, so that no
// file the run opens (a signal file, the -o file) can take the place of
// standard output and receive the result rows.  false when that failed.
bool open_closed_standard_descriptors();

// From now on SIGINT, SIGTERM and SIGHUP only ask the run to stop (see
// stop_signal()); SIGPIPE is ignored, so that a reader that has gone shows
// as EPIPE on the next write, and so is SIGXFSZ, so that a file size limit
// is a failing write (EFBIG) with its temporary files removed.  Interrupted system calls are
// restarted, so that no write is cut short by a signal.
void catch_stop_signals();

// The signal that asked the run to stop, or 0.
int stop_signal();

// Whether SIGPIPE had its default action before catch_stop_signals(): then
// a gone reader ends the run by SIGPIPE, as for any program in a pipe.
bool sigpipe_was_default();

}  // namespace batch
