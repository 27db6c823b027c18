// The extremum stage: minimum, candidates, the extremum-finding net, and the
// restoration of the grid signal to the input's units and sign.
#pragma once

#include "extended.h"
#include "extremum/extremum_net.h"
#include "extremum/level_crossing.h"
#include "series/scaling.h"

struct ExtremumResults {
  ExtremumNetSizes sizes;  // sizes.extremum_input_neurons is 0 when no candidate was found
  float time_of_extremum = 0.0f;
  float extremum_error = 0.0f;
};

// The stage's working state, owned by the caller (and open to inspection).
struct ExtremumWorkspace {
  float t_min = 0.0f;
  float y_min = 0.0f;
  float level_limit = 0.0f;
  int n_candidates = 0;
  RealArray t_left;
  RealArray t_right;
  ExtremumNetWorkspace net;
  CrossingLists crossings;  // of the level in hand
};

void find_extremum(RealArray& tg, RealArray& yg, int n_grid, const RangeScale& time_scale,
                   const RangeScale& value_scale, int flipped, float residual_entropy,
                   ExtremumResults& results, ExtremumWorkspace& workspace);
