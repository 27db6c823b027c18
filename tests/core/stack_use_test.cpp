// How much stack an estimate takes, and the bound docs/cpp.md states.
//
// Method: the call runs on a thread of its own whose stack is a buffer
// painted with a pattern; the deepest byte the pattern lost is as far as the
// stack reached.  The figure counts the thread's start in the C library too
// (a few hundred bytes), so it is what a caller sizing a thread must give.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "quer4/quer4.h"

namespace {

constexpr std::size_t KiB = 1024;
constexpr unsigned char kPaint = 0xA5;

// The bounds that docs/cpp.md gives a caller, above the figures measured
// with g++ 12 at -O2 (61.2 KiB for the road, which the fit and its timing
// error stay within, and 110.5 KiB with the nets' timing error), with room
// for another compiler's frames.
constexpr std::size_t kEstimateBound = 72 * KiB;
constexpr std::size_t kTimingErrorBound = 128 * KiB;

struct Series {
  std::vector<float> t, y;
};

// A noisy dip at `centre` on [0, 1), in random order.
Series noisy_dip(unsigned seed, int n, double centre) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.02);
  Series s;
  for (int i = 0; i < n; ++i) {
    const double x = unit(rng);
    s.t.push_back(static_cast<float>(x));
    s.y.push_back(static_cast<float>(1.0 - 0.4 * std::exp(-0.5 * std::pow((x - centre) / 0.1, 2)) +
                                     noise(rng)));
  }
  return s;
}

// The bytes of stack the call reached, on a painted stack of 1 MiB.
std::size_t stack_reached(const std::function<void()>& call) {
  constexpr std::size_t size = 1024 * KiB;
  std::vector<unsigned char> stack(size + 4096);
  // The stack's lowest address, aligned to a page.
  auto* low = reinterpret_cast<unsigned char*>(
      (reinterpret_cast<std::uintptr_t>(stack.data()) + 4095) & ~std::uintptr_t{4095});
  std::memset(low, kPaint, size);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  EXPECT_EQ(pthread_attr_setstack(&attr, low, size), 0);
  pthread_t thread;
  auto run = [](void* f) -> void* {
    (*static_cast<const std::function<void()>*>(f))();
    return nullptr;
  };
  EXPECT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&call)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  std::size_t untouched = 0;
  while (untouched < size && low[untouched] == kPaint) ++untouched;
  return size - untouched;
}

TEST(StackUse, OnAThreadOfItsOwnStaysUnderTheStatedBound) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own frames are not the library's";
#endif
  struct Call {
    const char* what;
    quer4::Options options;
    std::size_t bound;
  };
  const Call calls[] = {
      {"nets", {}, kEstimateBound},
      {"nets with the timing error", {.timing_error = true}, kTimingErrorBound},
      {"fit", {.method = quer4::Method::fit}, kEstimateBound},
      {"fit with the timing error",
       {.timing_error = true, .method = quer4::Method::fit},
       kEstimateBound},
  };
  for (const Call& c : calls) {
    std::size_t deepest = 0;
    for (const int n : {12, 100, 512, 3000}) {
      const Series s = noisy_dip(static_cast<unsigned>(n), n, 0.45);
      quer4::Result r;
      const std::size_t reached = stack_reached([&] { r = quer4::estimate(s.t, s.y, c.options); });
      EXPECT_EQ(r.status, quer4::Status::ok) << c.what << ", " << n << " samples";
      EXPECT_LE(reached, c.bound) << c.what << ", " << n << " samples";
      deepest = std::max(deepest, reached);
    }
    std::printf("%-28s %6.1f KiB (bound %zu KiB)\n", c.what, static_cast<double>(deepest) / KiB,
                c.bound / KiB);
  }
}

}  // namespace
