// The run's storage: every array and scalar of one run, static and zero at
// the start, owned by the run sequence.
#pragma once

#include "quer4/quer4.h"
#include "series/samples.h"
#include "textio/units.h"

inline constexpr int FILE_NAME_LENGTH = 64;

// Units of the three files.
inline constexpr int INPUT_UNIT = 4;
inline constexpr int OUTPUT_UNIT = 6;
inline constexpr int SIGNAL_UNIT = 11;

struct RunState {
  char input_data_filename[FILE_NAME_LENGTH] = {};
  char output_data_filename[FILE_NAME_LENGTH] = {};
  char recognized_signal_filename[FILE_NAME_LENGTH] = {};
  float memory_k = 0.0f;

  SampleSeries samples;  // t, y, n_samples, in file order

  // The estimate: net sizes, To, e(To) and the recognized signal.
  quer4::Result result;

  // The input data file's name as its unit had it, for the reports about its data.
  char input_unit_name[MAX_NAME_LENGTH + 1] = {};
};
