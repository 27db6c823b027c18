// The residual entropy: differential entropy of a normal distribution whose
// variance is the mean squared residual between input and recognized signal.
#pragma once

#include "extended.h"

inline constexpr float RESIDUAL_FLOOR = 1e-20f;

void measure_residual_entropy(const RealArray& y_in, const RealArray& y_rec, int n, float& result);
