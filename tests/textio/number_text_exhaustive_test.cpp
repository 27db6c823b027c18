// Every float, against the procedures first written (QUER4_SLOW_TESTS): its
// field as the reference writes it, and the field read back as the reference
// reads it.  Spread over all cores; some minutes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

#include "reference_number_text.h"
#include "textio/number_text.h"

namespace {

// The first bit pattern of [begin, end) that differs, or end.
std::uint64_t first_difference(std::uint64_t begin, std::uint64_t end) {
  // The counter has 64 bits because the last chunk ends at 2^32, a bound that a 32-bit counter
  // would wrap round before reaching.
  for (std::uint64_t bits = begin; bits < end; ++bits) {
    const float v = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    char got[32], expected[32];
    const int n = format_real(v, got);
    if (n != reference::format_real(v, expected) ||
        std::string_view(got, n) != std::string_view(expected, n)) {
      return bits;
    }
    if (!std::isfinite(v)) continue;
    std::string_view field(got, static_cast<std::size_t>(n));
    // Drops the blanks that right-justify the field, so that scanning starts at its sign, digit or
    // point.
    field.remove_prefix(field.find_first_not_of(' '));
    float back = 0, reference_back = 0;
    // The two values read back are compared with each other, not with v: seven digits do not
    // identify every float, as FLT_MAX is written 3.402823E+038.
    if (scan_number(field, back) != NumberScanner::Result::number ||
        reference::scan_number(field, reference_back) != reference::NumberScanner::Result::number ||
        std::bit_cast<std::uint32_t>(back) != std::bit_cast<std::uint32_t>(reference_back)) {
      return bits;
    }
    double short_value = 0;
    // The short path may decline a field or stop inside it, so its value counts only when it took
    // the whole field.
    if (scan_short_number(field, short_value) == static_cast<int>(field.size()) &&
        std::bit_cast<std::uint32_t>(static_cast<float>(short_value)) !=
            std::bit_cast<std::uint32_t>(reference_back)) {
      return bits;
    }
  }
  return end;
}

TEST(NumberTextExhaustive, EveryFloatIsWrittenAndReadBackAsByTheReference) {
  constexpr std::uint64_t kAll = std::uint64_t{1} << 32;
  constexpr std::uint64_t kChunk = std::uint64_t{1} << 20;
  std::atomic<std::uint64_t> next{0};
  // kAll lies above every bit pattern and so means that nothing differed.
  std::atomic<std::uint64_t> failure{kAll};
  std::vector<std::thread> workers;
  const unsigned n = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned w = 0; w < n; ++w) {
    workers.emplace_back([&] {
      // Each fetch_add gives one worker a chunk of its own, 4096 in all; a worker stops once its
      // begin reaches kAll.
      for (std::uint64_t begin; (begin = next.fetch_add(kChunk)) < kAll;) {
        const std::uint64_t bad = first_difference(begin, begin + kChunk);
        if (bad != begin + kChunk) {
          std::uint64_t seen = failure.load();
          // A failed exchange reloads seen, so the loop ends as soon as a lower pattern is stored,
          // and the lowest one remains.
          while (bad < seen && !failure.compare_exchange_weak(seen, bad)) {
          }
        }
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(failure.load(), kAll) << "first differing bit pattern " << std::hex << failure.load();
}

}  // namespace
