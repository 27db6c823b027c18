// The signal recognition HAM net: a forward lateral pass, a reversal, the
// same pass again (backwards in time), a reversal back into time order, the
// residual entropy of input against recognized signal, and the recognized
// signal copied into the grid signal.
#include "ham/ham_net.h"

#include "ham/lateral_pass.h"
#include "ham/residual_entropy.h"

void reverse_pattern(const RealArray& in_t, const RealArray& in_y, int n, RealArray& out_t,
                     RealArray& out_y) {
  for (int i = 1; i <= n; ++i) {
    const int j = n - i + 1;
    out_t(j) = in_t(i);
    out_y(j) = in_y(i);
  }
}

void copy_pattern(const RealArray& src_t, const RealArray& src_y, int n, RealArray& dst_t,
                  RealArray& dst_y) {
  for (int i = 1; i <= n; ++i) {
    dst_y(i) = src_y(i);
    dst_t(i) = src_t(i);
  }
}

void ham_recognize(float memory_k, RealArray& tg, RealArray& yg, int n_grid,
                   float& residual_entropy, HamWorkspace& w) {
  lateral_pass(memory_k, tg, yg, n_grid, w.pass_t, w.pass_y);
  reverse_pattern(w.pass_t, w.pass_y, n_grid, w.rev_t, w.rev_y);
  lateral_pass(memory_k, w.rev_t, w.rev_y, n_grid, w.pass_t, w.pass_y);
  reverse_pattern(w.pass_t, w.pass_y, n_grid, w.rev_t, w.rev_y);
  // yg still holds the values that came in; it is overwritten only afterwards.
  measure_residual_entropy(yg, w.rev_y, n_grid, residual_entropy);
  copy_pattern(w.rev_t, w.rev_y, n_grid, tg, yg);
}
