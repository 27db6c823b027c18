#include "series/samples.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

void order_by_time(RealArray& t, RealArray& y, int n_samples) { exchange_sort(t, n_samples, y); }

void exchange_sort(RealArray& key, int n, RealArray& companion) {
  if (n <= 1) return;
  std::array<std::uint64_t, 2 * MAX_SAMPLES> keys;
  std::array<int, 6 * MAX_SAMPLES + 2> places;
  const auto count = static_cast<std::size_t>(n);
  exchange_sort(std::span(&key(1), count), std::span(&companion(1), count), {keys, places});
}

// The exchange sort compares position i with every later position j and
// exchanges the two pairs when key(i) > key(j).  Its result is the keys in
// ascending order; what needs care is where equal keys end up.
//
// Take the keys equal to some v and call every smaller key "small".  Keys
// larger than v never change the order of those that are not, so only the
// v-keys and the smalls matter, in their order of the input.  Pass i moves
// the first occurrence of the smallest remaining key to position i, and
// moves each of the keys before it that are smaller than all their
// predecessors (the running minima) to the place of the next running
// minimum.  While the smalls are taken out, one per pass, this does the
// following to the v-keys:
//
// - the first small is taken out of the sequence (or, when a v-key stands
//   first, the first v-key moves into the place of the first small, which
//   comes to the same sequence of v-keys and smalls);
// - when the sequence starts with a run of v-keys, the first of them moves
//   to the end of that run.
//
// So the v-keys behave as a queue: those before the first small join it;
// then for every small in turn the queue's first element goes to its back
// (if the queue holds any) and the v-keys between that small and the next
// join at the back.  Once the smalls are out, the passes that take out the
// v-keys take them in their order at that moment, moving no other v-key.
//
// The queue is kept as a circle of stored elements and an offset of its
// first element: a turn moves the offset, and joining at the back inserts
// at the offset.  The positions of these insertions are known in advance,
// so the final place of every v-key follows from them backwards with a
// count of free places (Fenwick tree): O(n log n) in all, against the
// n(n - 1) / 2 comparisons of the exchanges themselves.  Without equal keys
// the order of the keys is all there is to it.
//
// A NaN compares false with everything, so the keys have no order; such an
// array is sorted by the exchanges themselves.
namespace {

bool is_nan(float x) { return (std::bit_cast<std::uint32_t>(x) & 0x7fffffffu) > 0x7f800000u; }

// An unsigned key in the order of the comparisons of floats that are not
// NaN, with -0 equal to +0.
std::uint32_t order_key(float x) {
  std::uint32_t b = std::bit_cast<std::uint32_t>(x);
  if ((b & 0x7fffffffu) == 0) b = 0;
  return (b & 0x80000000u) ? ~b : b | 0x80000000u;
}

// A Fenwick tree over places 1 .. size, in size + 1 ints of the caller.
class Counts {
 public:
  // Every place counts `ones` (0 or 1).
  Counts(std::span<int> tree, int size, int ones) : size_(size), tree_(tree) {
    for (int p = 1; p <= size_; ++p) tree_[static_cast<std::size_t>(p)] = ones * (p & -p);
  }
  void add(int place, int amount) {
    for (int p = place; p <= size_; p += p & -p) tree_[static_cast<std::size_t>(p)] += amount;
  }
  // The sum over places 1 .. place.
  int prefix(int place) const {
    int sum = 0;
    for (int p = place; p > 0; p -= p & -p) sum += tree_[static_cast<std::size_t>(p)];
    return sum;
  }
  // The place at which the prefix sum first exceeds `rank` (0-based rank).
  int find(int rank) const {
    int place = 0;
    for (int step = std::bit_floor(static_cast<unsigned>(size_)); step > 0; step /= 2) {
      const int next = place + step;
      if (next <= size_ && tree_[static_cast<std::size_t>(next)] <= rank) {
        place = next;
        rank -= tree_[static_cast<std::size_t>(next)];
      }
    }
    return place + 1;
  }

 private:
  int size_;
  std::span<int> tree_;  // 1 .. size_ are set by the constructor
};

void literal_exchange_sort(std::span<float> key, std::span<float> companion) {
  const std::size_t n = key.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (key[i] > key[j]) {
        std::swap(key[i], key[j]);
        std::swap(companion[i], companion[j]);
      }
    }
  }
}

// Orders the c equal keys whose input places are member[0 .. c-1] (ascending)
// and before each of which smaller[m] smaller keys stand in the input;
// `smalls` smaller keys are in all.  Writes the input places in their final
// order to out[0 .. c-1]; work holds 2 c + 1 ints.
void order_equal_keys(const int* member, const int* smaller, int c, int smalls, int* out,
                      std::span<int> work) {
  // The insertion place of each v-key into the stored circle, in input order.
  const std::span<int> inserted_at = work.first(static_cast<std::size_t>(c));
  int size = 0;
  int offset = 0;
  int previous = smaller[0];
  for (int m = 0; m < c;) {
    const int joined_after = smaller[m];
    if (size > 0) offset = (offset + (joined_after - previous)) % size;
    previous = joined_after;
    int end = m;
    while (end < c && smaller[end] == joined_after) {
      inserted_at[static_cast<std::size_t>(end)] = offset + (end - m);
      ++end;
    }
    size += end - m;
    offset = (offset + (end - m)) % size;
    m = end;
  }
  offset = (offset + (smalls - previous)) % size;

  // Backwards, each element takes the free place of its insertion rank.
  Counts free_places(work.subspan(static_cast<std::size_t>(c), static_cast<std::size_t>(c) + 1), c,
                     1);
  for (int m = c - 1; m >= 0; --m) {
    const int stored = free_places.find(inserted_at[static_cast<std::size_t>(m)]) - 1;
    free_places.add(stored + 1, -1);
    out[(stored - offset + c) % c] = member[m];
  }
}

// by_key[m] = order_key << 32 | input place (1-based) of the m-th smallest
// key, equal keys in input order: the words sorted, by a stable radix sort
// on the key's four bytes, lowest first, which takes no branch on the keys.
// A byte that all keys share is passed over.  spare holds n words.
void order_by_key(std::span<const float> key, std::span<std::uint64_t> by_key,
                  std::span<std::uint64_t> spare) {
  const std::size_t n = key.size();
  for (std::size_t i = 0; i < n; ++i) {
    by_key[i] = std::uint64_t{order_key(key[i])} << 32 | static_cast<std::uint32_t>(i + 1);
  }
  std::span<std::uint64_t> from = by_key;
  std::span<std::uint64_t> to = spare;
  for (int shift = 32; shift < 64; shift += 8) {
    std::array<int, 256> count{};
    for (const std::uint64_t word : from) ++count[(word >> shift) & 0xffu];
    if (count[(from[0] >> shift) & 0xffu] == static_cast<int>(n)) continue;
    int start = 0;
    for (int& c : count) start += std::exchange(c, start);
    for (const std::uint64_t word : from) {
      to[static_cast<std::size_t>(count[(word >> shift) & 0xffu]++)] = word;
    }
    std::swap(from, to);
  }
  if (from.data() != by_key.data()) std::copy(from.begin(), from.end(), by_key.begin());
}

}  // namespace

void exchange_sort(std::span<float> key, std::span<float> companion, const SortWorkspace& work) {
  const int n = static_cast<int>(key.size());
  if (n <= 1) return;
  const auto count = static_cast<std::size_t>(n);
  for (const float k : key) {
    if (is_nan(k)) {
      literal_exchange_sort(key, companion);
      return;
    }
  }

  // Input places (1-based) by ascending key, equal keys in input order.
  const std::span<std::uint64_t> by_key = work.keys.first(count);
  order_by_key(key, by_key, work.keys.subspan(count, count));
  auto key_of = [&](int m) { return by_key[static_cast<std::size_t>(m)] >> 32; };
  auto place_of = [&](int m) {
    return static_cast<int>(by_key[static_cast<std::size_t>(m)] & 0xffffffffu);
  };

  // The places: final (n), member (n), smaller (n), the taken counts (n + 1)
  // and order_equal_keys' own (2 n + 1).
  const std::span<int> final_place = work.places.first(count);
  bool ties = false;
  for (int m = 0; m < n; ++m) {
    final_place[static_cast<std::size_t>(m)] = place_of(m);
    if (m > 0 && key_of(m) == key_of(m - 1)) ties = true;
  }

  if (ties) {
    const std::span<int> member = work.places.subspan(count, count);
    const std::span<int> smaller = work.places.subspan(2 * count, count);
    Counts taken(work.places.subspan(3 * count, count + 1), n, 0);  // places of smaller keys
    const std::span<int> equal_work = work.places.subspan(4 * count + 1, 2 * count + 1);
    for (int first = 0; first < n;) {
      int c = 1;
      while (first + c < n && key_of(first + c) == key_of(first)) ++c;
      if (c > 1) {
        for (int m = 0; m < c; ++m) {
          member[static_cast<std::size_t>(m)] = place_of(first + m);
          smaller[static_cast<std::size_t>(m)] = taken.prefix(place_of(first + m));
        }
        order_equal_keys(member.data(), smaller.data(), c, first,
                         &final_place[static_cast<std::size_t>(first)], equal_work);
      }
      for (int m = 0; m < c; ++m) taken.add(place_of(first + m), 1);
      first += c;
    }
  }

  // Each key with its companion, as they were, in the words the ordering
  // no longer needs.
  const std::span<std::uint64_t> old_pairs = work.keys.subspan(count, count);
  for (std::size_t i = 0; i < count; ++i) {
    old_pairs[i] = std::uint64_t{std::bit_cast<std::uint32_t>(companion[i])} << 32 |
                   std::bit_cast<std::uint32_t>(key[i]);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t pair = old_pairs[static_cast<std::size_t>(final_place[i] - 1)];
    key[i] = std::bit_cast<float>(static_cast<std::uint32_t>(pair));
    companion[i] = std::bit_cast<float>(static_cast<std::uint32_t>(pair >> 32));
  }
}
