// Loading the samples of the input data file and ordering them by time.
#pragma once

#include "extended.h"

struct SampleSeries {
  RealArray t;  // times
  RealArray y;  // values
  int n_samples = 0;
};

// Reads at most MAX_SAMPLES (time, value) samples from the connected unit,
// one list-directed read each, until the end of the file; a read cut short
// by the end of the file is not counted.  n_samples is not reset.
void load_samples(int unit, SampleSeries& series);

// Sorts the first n samples by ascending time, each value with its time.
void order_by_time(RealArray& t, RealArray& y, int n_samples);

// Sorts key(1..n) ascending by exchanges, applying each to companion as well.
// The order of the exchanges decides where equal keys end up.
void exchange_sort(RealArray& key, int n, RealArray& companion);
