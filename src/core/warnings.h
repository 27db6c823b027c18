// The warnings' tests on a result, on their own (estimate() applies them).
#pragma once

#include "quer4/quer4.h"

namespace quer4::detail {

// polarity_doubtful: To lies further than this fraction of the time span from
// the middle of the data, or the other kind of extremum reaches further.
inline constexpr double polarity_off_centre = 0.3;
// to_at_edge: To lies within this many grid steps of the first or last time.
inline constexpr double edge_steps = 2.0;

// On the result in the road's own values (before magnitudes are turned back).
bool polarity_is_doubtful(const Result& r);
bool to_is_at_edge(const Result& r);

}  // namespace quer4::detail
