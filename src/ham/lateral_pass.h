// One recall of the HAM net's output layer: clipped first-order smoothing.
#pragma once

#include "extended.h"

void lateral_pass(float k, const RealArray& in_t, const RealArray& in_y, int n, RealArray& out_t,
                  RealArray& out_y);
