// Reading the samples of an input data file: the reentrant reader of any
// stream, and the program's loader of its connected input unit.
#pragma once

#include "textio/run_end.h"
#include "textio/streams.h"

// Reads (time, value) samples from a text stream by the program's rules: one
// list-directed read of two reals per sample, each starting on a fresh line,
// until the end of the file.  The first `capacity` samples go to times/values.
struct SampleReadOutcome {
  int n_stored = 0;     // samples stored (at most capacity)
  int n_given = 0;      // complete samples the stream holds (see below)
  bool failed = false;  // a value was refused, or reading failed
  ErrorKind kind{};     // when failed: as quer4 would report it
  int code = 0;         // when failed: 1236, 1281, 1282, 1298, 1040 ...
  long line = 0;        // when failed: 1-based line of the refused value
};

// The stream is read as a disk file: CR LF and LF end lines, a byte 26 ends
// its line and the file, a last line without a line end still counts.
// Reading stops after count_limit complete samples (the program stops after
// MAX_SAMPLES and never looks further).  Samples beyond capacity are counted
// in n_given but not stored.  A failure while reading a sample that would be
// stored sets failed; one after the capacity-th sample only ends the
// counting, and n_given then counts the complete samples before it.  A null
// or a slash leaves the stored item as it was; a sample cut short by the end
// of the file may have stored its time at times[n_stored].
//
// Uses neither the unit table nor the console and allocates nothing: any
// number of threads may read their own streams at once.
SampleReadOutcome read_samples(Stream& in, float* times, float* values, int capacity,
                               int count_limit);
// As above, and each stored time is also stored, before its rounding to
// single precision, in exact_times (so that an epoch can be taken off first).
SampleReadOutcome read_samples(Stream& in, float* times, double* exact_times, float* values,
                               int capacity, int count_limit);

// The program's loader: reads at most capacity samples from the connected
// unit into times[n_samples ...] and values[n_samples ...], one list-directed
// read each, until the end of the file; each completed read adds one to
// n_samples, which is not reset, and a read cut short by the end of the file
// is not counted.  A refused value ends the run with the error report.
void load_samples(int unit, float* times, float* values, int capacity, int& n_samples);
