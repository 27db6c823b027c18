/*
 * Words the extremum of a result row: a successful estimate's flipped flag wins over the option,
 * and an automatic search without one gives "".
 */
#include "batch/extremum_text.h"

namespace batch {

const char* extremum_text(const quer4::Options& o, const quer4::Result* r) {
  bool maximum = false;
  if (r != nullptr && r->status == quer4::Status::ok) {
    maximum = r->flipped;
  } else if (o.extremum != quer4::Extremum::automatic) {
    maximum = o.extremum == quer4::Extremum::maximum;
  } else {
    return "";
  }
  if (o.magnitudes) return maximum ? "brightest" : "faintest";
  return maximum ? "max" : "min";
}

}  // namespace batch
