// The extremum-finding net: its sizes, the combination of the candidates'
// crossing means into the time of extremum, and the error estimate.
#pragma once

#include "extended.h"
#include "series/scaling.h"

struct ExtremumNetSizes {
  int extremum_input_neurons = 0;
  int extremum_hidden_neurons = 0;
  int extremum_output_neurons = 0;
  int extremum_synapses = 0;
};

ExtremumNetSizes size_extremum_net(int n_candidates);

// The net's working values, owned by the caller (and open to inspection).
struct ExtremumNetWorkspace {
  float input_weight = 0.0f;
  float mean_left = 0.0f;
  float mean_right = 0.0f;
  float cross_sum = 0.0f;
  float square_sum = 0.0f;
  float left_share = 0.0f;
  float right_share = 0.0f;
  float raw_time = 0.0f;
};

// time_of_extremum, in the input's time units.
float combine_candidates(int n_candidates, const RealArray& t_left, const RealArray& t_right,
                         const RangeScale& time_scale, ExtremumNetWorkspace& workspace);

// extremum_error, in the input's time units.
float estimate_extremum_error(float residual_entropy, const RangeScale& time_scale);
