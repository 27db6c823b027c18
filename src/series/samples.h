// The samples of a run and their ordering by time (the input data file is
// read by textio/sample_reader.h).
#pragma once

#include "extended.h"

struct SampleSeries {
  RealArray t;  // times
  RealArray y;  // values
  int n_samples = 0;
};

// Sorts the first n samples by ascending time, each value with its time.
void order_by_time(RealArray& t, RealArray& y, int n_samples);

// Sorts key(1..n) ascending, each companion with its key, into exactly the
// order of the exchange sort: for i = 1 .. n-1 and j = i+1 .. n, the pairs i
// and j are exchanged when key(i) > key(j).  That order of exchanges decides
// where equal keys end up; the result is reached in O(n log n) steps.
void exchange_sort(RealArray& key, int n, RealArray& companion);
