// Reading and writing number texts, against the procedures the program
// first had (kept in tests/textio/reference_*.h): the 512 samples of the
// noisy dip as a sample file, read as the program reads it, the same 1,024
// values written as real fields, and 1,024 integer fields.  Run the pairs interleaved:
//
//   text_bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dip_series.h"
#include "reference_list_read.h"
#include "reference_number_text.h"
#include "textio/list_input.h"
#include "textio/number_text.h"
#include "textio/sample_reader.h"

namespace {

// A fixed text served from its start again after every rewind; allocates nothing.
class TextStream final : public Stream {
 public:
  explicit TextStream(const std::string& text) : text_(text) {}
  void rewind() { pos_ = 0; }
  long read(char* buf, long cap) override {
    const long n = std::min(cap, static_cast<long>(text_.size() - pos_));
    std::memcpy(buf, text_.data() + pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return n;
  }
  bool write(const char*, long) override { return false; }
  bool close() override { return true; }

 private:
  const std::string& text_;
  std::size_t pos_ = 0;
};

const SampleSeries& dip() {
  static const SampleSeries s = noisy_dip(MAX_SAMPLES);
  return s;
}

// The sample file as dip_samples writes it.
const std::string& dip_text() {
  static const std::string text = [] {
    std::string t;
    char line[64];
    for (int i = 1; i <= MAX_SAMPLES; ++i) {
      std::snprintf(line, sizeof line, "%.4f %.4f\n", dip().t(i), dip().y(i));
      t += line;
    }
    return t;
  }();
  return text;
}

void BM_read_samples(benchmark::State& state) {
  TextStream in(dip_text());
  float t[MAX_SAMPLES], y[MAX_SAMPLES];
  for (auto _ : state) {
    in.rewind();
    const SampleReadOutcome r = read_samples(in, t, y, MAX_SAMPLES, MAX_SAMPLES);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  if (t[MAX_SAMPLES - 1] != dip().t(MAX_SAMPLES)) state.SkipWithError("not the samples written");
}

void BM_read_samples_reference(benchmark::State& state) {
  TextStream in(dip_text());
  float t[MAX_SAMPLES], y[MAX_SAMPLES];
  for (auto _ : state) {
    in.rewind();
    LineReader lines;
    lines.reset(&in, 0, true);
    reference::ListReader reader(lines);
    int n = 0;
    while (n < MAX_SAMPLES) {
      float* items[2] = {&t[n], &y[n]};
      if (reader.read(items, 2).end != ListReadResult::End::complete) break;
      ++n;
    }
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  if (t[MAX_SAMPLES - 1] != dip().t(MAX_SAMPLES)) state.SkipWithError("not the samples written");
}

// The 1,024 values of the samples, written as real fields.
template <int (*format)(float, char*)>
void format_samples(benchmark::State& state) {
  char field[32];
  for (auto _ : state) {
    int total = 0;
    for (int i = 1; i <= MAX_SAMPLES; ++i) {
      total += format(dip().t(i), field);
      total += format(dip().y(i), field);
      benchmark::DoNotOptimize(field);
    }
    benchmark::DoNotOptimize(total);
  }
}

void BM_format_real(benchmark::State& state) { format_samples<format_real>(state); }
void BM_format_real_reference(benchmark::State& state) {
  format_samples<reference::format_real>(state);
}

// The integers of a report, 1,024 times.
template <int (*format)(std::int32_t, char*)>
void format_integers(benchmark::State& state) {
  char field[16];
  for (auto _ : state) {
    for (int i = 0; i < 1024; ++i) {
      benchmark::DoNotOptimize(format(50 + i % 200, field));
      benchmark::DoNotOptimize(field);
    }
  }
}

void BM_format_integer(benchmark::State& state) { format_integers<format_integer>(state); }
void BM_format_integer_reference(benchmark::State& state) {
  format_integers<reference::format_integer>(state);
}

BENCHMARK(BM_read_samples);
BENCHMARK(BM_read_samples_reference);
BENCHMARK(BM_format_real);
BENCHMARK(BM_format_real_reference);
BENCHMARK(BM_format_integer);
BENCHMARK(BM_format_integer_reference);

}  // namespace

BENCHMARK_MAIN();
