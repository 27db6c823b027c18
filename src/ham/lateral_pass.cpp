// One recall of the HAM output layer: output neuron i takes k times its own
// input plus w_lat = 1 - k times output neuron i - 1, clipped to the range of
// the input pattern.  Times are carried through unchanged.
#include "ham/lateral_pass.h"

void lateral_pass(float k, const RealArray& in_t, const RealArray& in_y, int n, RealArray& out_t,
                  RealArray& out_y) {
  float y_high = in_y(1);
  float y_low = in_y(1);
  for (int i = 2; i <= n; ++i) {
    if (y_high <= in_y(i)) y_high = in_y(i);
    if (in_y(i) <= y_low) y_low = in_y(i);
  }

  const float w_lat = fl(1.0L - k);

  out_y(1) = in_y(1);
  out_t(1) = in_t(1);
  for (int i = 2; i <= n; ++i) {
    float v = fl(ext(w_lat) * out_y(i - 1) + ext(k) * in_y(i));
    // Lower bound first; a value that fails a test (even a NaN) takes the bound.
    if (!(y_low <= v)) v = y_low;
    if (!(v <= y_high)) v = y_high;
    out_y(i) = v;
    out_t(i) = in_t(i);
  }
}
