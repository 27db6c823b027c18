// The run's storage: every array and scalar of one run, static and zero at
// the start, owned by the run sequence and handed to the stages by reference.
#pragma once

#include "extended.h"
#include "extremum/candidates.h"
#include "series/samples.h"
#include "series/scaling.h"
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

  SampleSeries samples;  // t, y, n_samples

  RealArray tg;  // the grid signal: times,
  RealArray yg;  // values,
  int n_grid = 0;

  RangeScale time_scale;
  RangeScale value_scale;
  int flipped = 0;

  int ham_input_neurons = 0;
  int ham_output_neurons = 0;
  float residual_entropy = 0.0f;

  ExtremumResults extremum;  // the net sizes, time_of_extremum, extremum_error

  // The input data file's name as its unit had it, for the reports about its data.
  char input_unit_name[MAX_NAME_LENGTH + 1] = {};
};
