// The extremum column of a result line.
#pragma once

#include "quer4/quer4.h"

namespace batch {

// The extremum found (r has status ok) or sought (r null or failed): "min" or
// "max", in the words of the light for magnitudes ("faintest", "brightest"),
// or "" when neither is known.
const char* extremum_text(const quer4::Options& o, const quer4::Result* r);

}  // namespace batch
