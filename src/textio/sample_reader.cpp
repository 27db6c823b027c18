/*
 * Turns list-directed reads of two reals into arrays of samples, stopping at the first read that
 * does not complete. read_samples builds its own LineReader and ListReader for each call, while
 * load_samples goes through list_read and the connected unit instead.
 */
#include "textio/sample_reader.h"

#include "textio/list_input.h"
#include "textio/records.h"

SampleReadOutcome read_samples(Stream& in, float* times, float* values, int capacity,
                               int count_limit) {
  return read_samples(in, times, nullptr, values, capacity, count_limit);
}

SampleReadOutcome read_samples(Stream& in, float* times, double* exact_times, float* values,
                               int capacity, int count_limit) {
  SampleReadOutcome out;
  LineReader lines;
  lines.reset(&in, 0, true);
  ListReader reader(lines);
  while (out.n_given < count_limit) {
    // With capacity 2 and count_limit 5, samples 3 to 5 are read into the two locals, so the count
    // goes on without touching the arrays.
    const bool stored = out.n_given < capacity;
    float time = 0.0f, value = 0.0f;  // a sample that is only counted
    float* const items[2] = {stored ? &times[out.n_given] : &time,
                             stored ? &values[out.n_given] : &value};
    // The second entry stays null because only times are kept in double precision.
    double* const exact[2] = {
        stored && exact_times != nullptr ? &exact_times[out.n_given] : nullptr, nullptr};
    const ListReadResult r = reader.read(items, 2, exact);
    if (r.end == ListReadResult::End::end_of_file) break;
    if (r.end == ListReadResult::End::failed) {
      if (stored) {
        out.failed = true;
        out.kind = r.kind;
        out.code = r.code;
        out.line = r.line;
      }
      break;
    }
    ++out.n_given;
    if (stored) ++out.n_stored;
  }
  return out;
}

void load_samples(int unit, float* times, float* values, int capacity, int& n_samples) {
  for (int i = 0; i < capacity; ++i) {
    if (!list_read(unit, {&times[i], &values[i]}, true)) return;
    n_samples = n_samples + 1;
  }
}
