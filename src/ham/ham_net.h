// The signal recognition HAM net: forward pass, backward pass, residual
// entropy, and the recognized signal written back into the grid signal.
#pragma once

#include "extended.h"

// The net's working patterns, owned by the caller (and open to inspection).
struct HamWorkspace {
  RealArray pass_t, pass_y;  // written by the lateral passes
  RealArray rev_t, rev_y;    // written by the reversals
};

void reverse_pattern(const RealArray& in_t, const RealArray& in_y, int n, RealArray& out_t,
                     RealArray& out_y);
void copy_pattern(const RealArray& src_t, const RealArray& src_y, int n, RealArray& dst_t,
                  RealArray& dst_y);
void ham_recognize(float memory_k, RealArray& tg, RealArray& yg, int n_grid,
                   float& residual_entropy, HamWorkspace& workspace);
