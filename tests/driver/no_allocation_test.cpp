// A whole run of the program, from the banner to the stop message, makes no
// heap allocation.
//
// This test program replaces the global operator new and delete in all their
// forms and counts every allocation made while `counting` is set.  In the
// normal build it also replaces malloc, calloc, realloc and free, forwarding
// them to the C library's own allocator, so that allocations made inside the
// C library (stdio, number conversion) are counted too.  Under
// a sanitizer, which owns malloc, only operator new is counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/texts.h"
#include "quer4/quer4.h"
#include "textio/run_end.h"
#include "textio/streams.h"
#include "textio/units.h"

// The run sequence (quer4.cpp, built here without its main).
[[noreturn]] void run_sequence();
void reset_run();

namespace {

bool counting = false;
long new_calls = 0;
long malloc_calls = 0;

}  // namespace

// ---- The C library's allocator --------------------------------------------

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool MALLOC_COUNTED = false;
static void* raw_malloc(std::size_t n) { return std::malloc(n); }
static void raw_free(void* p) { std::free(p); }
#else
constexpr bool MALLOC_COUNTED = true;
extern "C" {
void* __libc_malloc(std::size_t n);
void* __libc_calloc(std::size_t count, std::size_t n);
void* __libc_realloc(void* p, std::size_t n);
void __libc_free(void* p);

void* malloc(std::size_t n) noexcept {
  if (counting) ++malloc_calls;
  return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) noexcept {
  if (counting) ++malloc_calls;
  return __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n) noexcept {
  if (counting) ++malloc_calls;
  return __libc_realloc(p, n);
}
void free(void* p) noexcept { __libc_free(p); }
}
static void* raw_malloc(std::size_t n) { return __libc_malloc(n); }
static void raw_free(void* p) { __libc_free(p); }
#endif

// ---- operator new and delete ----------------------------------------------

static void* counted_new(std::size_t n) {
  if (counting) ++new_calls;
  return raw_malloc(n == 0 ? 1 : n);
}
static void* counted_new(std::size_t n, std::align_val_t a) {
  if (counting) ++new_calls;
  const std::size_t align = static_cast<std::size_t>(a);
  return std::aligned_alloc(align, (n + align - 1) / align * align);
}
static void* throwing(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* operator new(std::size_t n) { return throwing(counted_new(n)); }
void* operator new[](std::size_t n) { return throwing(counted_new(n)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_new(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_new(n); }
void* operator new(std::size_t n, std::align_val_t a) { return throwing(counted_new(n, a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return throwing(counted_new(n, a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted_new(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted_new(n, a);
}

// aligned_alloc memory is released by free as well.
void operator delete(void* p) noexcept { raw_free(p); }
void operator delete[](void* p) noexcept { raw_free(p); }
void operator delete(void* p, std::size_t) noexcept { raw_free(p); }
void operator delete[](void* p, std::size_t) noexcept { raw_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { raw_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { raw_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { raw_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { raw_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { raw_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { raw_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { raw_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { raw_free(p); }

namespace {

namespace fs = std::filesystem;

void start_counting() {
  new_calls = 0;
  malloc_calls = 0;
  counting = true;
}

// A console stream that itself never allocates: answers from a fixed text,
// output into a fixed buffer.
class FixedStream final : public Stream {
 public:
  explicit FixedStream(std::string_view input) : input_(input) {}
  long read(char* buf, long cap) override {
    const std::size_t n = std::min(static_cast<std::size_t>(cap), input_.size() - pos_);
    std::memcpy(buf, input_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  bool write(const char* data, long len) override {
    const std::size_t n = static_cast<std::size_t>(len);
    if (n > sizeof out_ - length_) return false;
    std::memcpy(out_ + length_, data, n);
    length_ += n;
    return true;
  }
  bool close() override { return true; }
  std::string_view written() const { return std::string_view(out_, length_); }

 private:
  std::string_view input_;
  std::size_t pos_ = 0;
  char out_[16384];
  std::size_t length_ = 0;
};

struct RunEnded {
  int status;
};

// 512 samples of a noisy dip in random time order, four decimals each.
std::string noisy_dip_samples() {
  std::uint32_t state = 2024;
  auto uniform = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) * 0x1p-24;
  };
  std::ostringstream out;
  out << std::fixed << std::setprecision(4);
  for (int i = 0; i < 512; ++i) {
    const double t = 100.0 * uniform();
    const double x = (t - 40.0) / 15.0;
    out << t << ' ' << 4.0 - 2.0 * std::exp(-x * x) + 0.6 * (uniform() - 0.5) << '\n';
  }
  return out.str();
}

TEST(AllocationCounting, CountsOperatorNew) {
  start_counting();
  void* volatile p = ::operator new(24);
  void* volatile q = new (std::nothrow) char[40];
  counting = false;
  ::operator delete(p);
  delete[] static_cast<char*>(q);
  EXPECT_EQ(new_calls, 2);
}

TEST(AllocationCounting, CountsMallocInsideTheCLibrary) {
  if (!MALLOC_COUNTED) GTEST_SKIP() << "the sanitizer owns malloc: only operator new is counted";
  start_counting();
  char* volatile copy = strdup("allocated by the C library");
  void* volatile p = std::malloc(8);
  counting = false;
  std::free(copy);
  std::free(p);
  EXPECT_EQ(malloc_calls, 2);
}

TEST(NoAllocation, WholeRunOn512SamplesAllocatesNothing) {
  std::string dir_template = fs::temp_directory_path() / "quer4_no_allocation_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template.data()), nullptr);
  const fs::path dir = dir_template;
  std::ofstream(dir / "data.txt") << noisy_dip_samples();
  const fs::path previous = fs::current_path();
  fs::current_path(dir);  // the answers are plain names, relative to it

  reset_run();
  FixedStream keyboard("data.txt\nout.txt\nrec.txt\n0.4\n");
  FixedStream screen("");
  use_console_streams(&keyboard, &screen);
  set_process_end([](int status) {
    counting = false;  // the exception below allocates
    throw RunEnded{status};
  });

  int status = -1;
  start_counting();
  try {
    run_sequence();
  } catch (const RunEnded& e) {
    status = e.status;
  }
  counting = false;
  set_process_end(nullptr);
  reset_units();

  std::ifstream recognized(dir / "rec.txt");
  int records = 0;
  for (std::string line; std::getline(recognized, line);) ++records;
  fs::current_path(previous);
  fs::remove_all(dir);

  // The run went through every stage to the stop message.
  ASSERT_EQ(status, 0) << screen.written();
  EXPECT_NE(screen.written().find(texts::TIME_OF_EXTREMUM), std::string_view::npos);
  EXPECT_TRUE(screen.written().ends_with(std::string(texts::STOP_MESSAGE) + "\n"));
  EXPECT_EQ(records, 100);  // n_grid for 512 samples

  EXPECT_EQ(new_calls, 0);
  if (MALLOC_COUNTED) {
    EXPECT_EQ(malloc_calls, 0);
  } else {
    RecordProperty("malloc_counted", "no (AddressSanitizer)");
  }
}

}  // namespace

namespace {

// The library's call on its own, with every option.
TEST(NoAllocation, LibraryCallAllocatesNothing) {
  std::vector<float> t, y;
  std::istringstream samples(noisy_dip_samples());
  for (float a, b; samples >> a >> b;) t.push_back(a), y.push_back(b);
  int ok = 0;
  start_counting();
  for (const quer4::Extremum e :
       {quer4::Extremum::automatic, quer4::Extremum::minimum, quer4::Extremum::maximum}) {
    for (const bool timing_error : {false, true}) {
      const quer4::Result r =
          quer4::estimate(t, y, {.k = 0.4f, .extremum = e, .timing_error = timing_error});
      ok += r.status == quer4::Status::ok;
    }
  }
  counting = false;
  EXPECT_GE(ok, 4);
  EXPECT_EQ(new_calls, 0);
  if (MALLOC_COUNTED) {
    EXPECT_EQ(malloc_calls, 0);
  }
}

}  // namespace
