// Min-max normalisation onto [0, 1] and the polarity rule.
#pragma once

#include "extended.h"

// Smallest element of an array and its largest minus its smallest, taken
// before the array was mapped onto [0, 1].
struct RangeScale {
  float minimum = 0.0f;
  float range = 0.0f;
};

inline constexpr float FLIP_THRESHOLD = 0.5f;

// Maps x(1..n) onto [0, 1] in place; minimum and range receive the scale.
void normalise_range(RealArray& x, int n, float& minimum, float& range);

// Negates and renormalises yg(1..n_grid) when its middle value lies above
// FLIP_THRESHOLD; sets flipped to 1 then, else to 0.
void apply_polarity_rule(RealArray& yg, int n_grid, RangeScale& value_scale, int& flipped);

// Turns the normalised yg(1..n_grid) upside down: back to the input's units,
// negated, and normalised again; value_scale becomes the scale of the
// negated values.
void flip_polarity(RealArray& yg, int n_grid, RangeScale& value_scale);
