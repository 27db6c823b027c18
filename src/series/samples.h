// The samples of a run and their ordering by time (the input data file is
// read by textio/sample_reader.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

// The working storage of exchange_sort for n keys, owned by the caller.
struct SortWorkspace {
  std::span<std::uint64_t> keys;  // 2 n
  std::span<int> places;          // sort_places_needed(n)
};
inline std::size_t sort_places_needed(int n) { return 6 * static_cast<std::size_t>(n) + 2; }

// The same for any number of keys, key[0 .. n-1] with its companion (of the
// same length), in the caller's working storage.
void exchange_sort(std::span<float> key, std::span<float> companion, const SortWorkspace& work);
