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

// Sorts key(1..n) ascending by exchanges, applying each to companion as well.
// The order of the exchanges decides where equal keys end up.
void exchange_sort(RealArray& key, int n, RealArray& companion);
