// Benchmarks of each numerical stage, of the whole in-memory pipeline from
// unordered samples to the time of extremum, and of the library's call that
// does the same, at 50, 100 and 512 samples of a noisy dip.  Stages that
// work in place get fresh inputs every iteration by copying the elements
// they use (at most 2 x 512 floats).  The *_fresh benchmarks take another of
// 1,000 seeded series every iteration, as users' data come: called over and
// over on one series, the branches of the ordering and of the level
// crossings learn it.
#include <benchmark/benchmark.h>

#include <array>
#include <span>
#include <vector>

#include "core/grid_size.h"
#include "dip_series.h"
#include "extremum/candidates.h"
#include "ham/ham_net.h"
#include "quer4/quer4.h"
#include "series/grid.h"
#include "series/samples.h"
#include "series/scaling.h"

namespace {

// Given both to ham_recognize and to quer4::estimate as its k, so that the stage-by-stage runs and
// the library's call work with one setting.
constexpr float MEMORY_K = 0.4f;

// Elements count from 1, as in the stages' arrays. Whatever to holds beyond n stays, so only code
// that reads the first n elements may use the copy.
void copy_first(const RealArray& from, RealArray& to, int n) {
  for (int i = 1; i <= n; ++i) to(i) = from(i);
}

// The series at each stage's entry, computed once per sample count.
struct StageInputs {
  // Declared before ordered because members are initialised in the order of declaration, and
  // ordered starts as a copy of raw.
  SampleSeries raw;      // in sampling order
  SampleSeries ordered;  // by time
  int n_grid = 0;
  RealArray tg_resampled, yg_resampled;
  RealArray tg_prepared, yg_prepared;  // normalised, polarity applied
  RangeScale time_scale, value_scale;
  int flipped = 0;
  RealArray tg_recognized, yg_recognized;
  float residual_entropy = 0.0f;

  // Runs the same chain of stages as run_pipeline, but keeps a copy of the signals wherever the
  // next stage would overwrite them. A change to the order of stages has to be made in both
  // places.
  explicit StageInputs(int n, std::uint32_t seed = DIP_SEED)
      : raw(noisy_dip(n, seed)), ordered(raw) {
    order_by_time(ordered.t, ordered.y, n);
    n_grid = grid_size(n);
    resample_to_grid(ordered.t, ordered.y, n, n_grid, tg_resampled, yg_resampled);
    // Copied before normalise_range works in place, so that BM_normalise_and_polarity still finds
    // the signals as they left the resampling.
    tg_prepared = tg_resampled;
    yg_prepared = yg_resampled;
    normalise_range(tg_prepared, n_grid, time_scale.minimum, time_scale.range);
    normalise_range(yg_prepared, n_grid, value_scale.minimum, value_scale.range);
    // Comes after the normalisation of yg_prepared, which is given the value_scale used here. The
    // scales and flipped are kept because find_extremum needs them together with the recognized
    // signals.
    apply_polarity_rule(yg_prepared, n_grid, value_scale, flipped);
    // ham_recognize overwrites its signals, so it works on copies and the prepared ones remain as
    // the input of BM_ham_recognize.
    tg_recognized = tg_prepared;
    yg_recognized = yg_prepared;
    HamWorkspace ham;
    ham_recognize(MEMORY_K, tg_recognized, yg_recognized, n_grid, residual_entropy, ham);
  }
};

// The first call builds the sets for all three counts, whichever is asked for. Each benchmark
// calls this ahead of its timed loop, so the cost stays out of the figures. A count other than 50
// or 100 gets the 512-sample set.
const StageInputs& inputs(int n) {
  static const StageInputs s50(50), s100(100), s512(512);
  return n == 50 ? s50 : n == 100 ? s100 : s512;
}

// The run's storage for the pipeline benchmark, static as in the program.
struct PipelineState {
  SampleSeries samples;
  RealArray tg, yg;
  int n_grid = 0;
  RangeScale time_scale, value_scale;
  int flipped = 0;
  float residual_entropy = 0.0f;
  ExtremumResults extremum;
  HamWorkspace ham;
  ExtremumWorkspace extremum_workspace;
} pipeline;

// Samples to time of extremum, in the order of the run sequence.
void run_pipeline(const SampleSeries& raw) {
  // Nothing is cleared between runs: the storage is used again and each run writes its own samples
  // and signals over those of the run before.
  PipelineState& p = pipeline;
  const int n = raw.n_samples;
  copy_first(raw.t, p.samples.t, n);
  copy_first(raw.y, p.samples.y, n);
  // copy_first moves elements only, so the count has to be set separately.
  p.samples.n_samples = n;
  order_by_time(p.samples.t, p.samples.y, n);
  p.n_grid = grid_size(n);
  resample_to_grid(p.samples.t, p.samples.y, n, p.n_grid, p.tg, p.yg);
  normalise_range(p.tg, p.n_grid, p.time_scale.minimum, p.time_scale.range);
  normalise_range(p.yg, p.n_grid, p.value_scale.minimum, p.value_scale.range);
  apply_polarity_rule(p.yg, p.n_grid, p.value_scale, p.flipped);
  ham_recognize(MEMORY_K, p.tg, p.yg, p.n_grid, p.residual_entropy, p.ham);
  find_extremum(p.tg, p.yg, p.n_grid, p.time_scale, p.value_scale, p.flipped, p.residual_entropy,
                p.extremum, p.extremum_workspace);
}

void BM_order_by_time(benchmark::State& state) {
  const SampleSeries& raw = inputs(static_cast<int>(state.range(0))).raw;
  const int n = raw.n_samples;
  RealArray t, y;
  for (auto _ : state) {
    // Without fresh copies every iteration after the first would order a series already in order.
    // The copying is inside the timed loop and so part of the figure: 200 floats at 100 samples.
    copy_first(raw.t, t, n);
    copy_first(raw.y, y, n);
    order_by_time(t, y, n);
    benchmark::DoNotOptimize(t);
    benchmark::DoNotOptimize(y);
  }
}

void BM_resample_to_grid(benchmark::State& state) {
  const StageInputs& in = inputs(static_cast<int>(state.range(0)));
  RealArray tg, yg;
  for (auto _ : state) {
    // Reads the ordered series and writes to separate arrays, so this stage needs no copy of its
    // input and its figure holds none.
    resample_to_grid(in.ordered.t, in.ordered.y, in.ordered.n_samples, in.n_grid, tg, yg);
    benchmark::DoNotOptimize(tg);
    benchmark::DoNotOptimize(yg);
  }
}

void BM_normalise_and_polarity(benchmark::State& state) {
  const StageInputs& in = inputs(static_cast<int>(state.range(0)));
  RealArray tg, yg;
  RangeScale time_scale, value_scale;
  int flipped = 0;
  for (auto _ : state) {
    copy_first(in.tg_resampled, tg, in.n_grid);
    copy_first(in.yg_resampled, yg, in.n_grid);
    // The three calls are timed as one, since the polarity rule needs the value_scale of the
    // normalisation just before it.
    normalise_range(tg, in.n_grid, time_scale.minimum, time_scale.range);
    normalise_range(yg, in.n_grid, value_scale.minimum, value_scale.range);
    apply_polarity_rule(yg, in.n_grid, value_scale, flipped);
    benchmark::DoNotOptimize(tg);
    benchmark::DoNotOptimize(yg);
    benchmark::DoNotOptimize(flipped);
  }
}

void BM_ham_recognize(benchmark::State& state) {
  const StageInputs& in = inputs(static_cast<int>(state.range(0)));
  RealArray tg, yg;
  float entropy = 0.0f;
  HamWorkspace workspace;
  for (auto _ : state) {
    copy_first(in.tg_prepared, tg, in.n_grid);
    copy_first(in.yg_prepared, yg, in.n_grid);
    // Overwrites tg and yg, hence the copies above; the workspace is made once, outside the timed
    // loop.
    ham_recognize(MEMORY_K, tg, yg, in.n_grid, entropy, workspace);
    benchmark::DoNotOptimize(yg);
    benchmark::DoNotOptimize(entropy);
  }
}

void BM_find_extremum(benchmark::State& state) {
  const StageInputs& in = inputs(static_cast<int>(state.range(0)));
  RealArray tg, yg;
  ExtremumResults results;
  ExtremumWorkspace workspace;
  for (auto _ : state) {
    copy_first(in.tg_recognized, tg, in.n_grid);
    copy_first(in.yg_recognized, yg, in.n_grid);
    find_extremum(tg, yg, in.n_grid, in.time_scale, in.value_scale, in.flipped, in.residual_entropy,
                  results, workspace);
    benchmark::DoNotOptimize(results);
  }
  // Every iteration has the same input, so the results left by the last one stand for all.
  // Checking after the loop keeps the test out of the time.
  if (results.sizes.extremum_input_neurons == 0) state.SkipWithError("no extremum candidate");
  // Two input neurons stand for one candidate: 6 neurons are reported as 3 candidates.
  state.counters["candidates"] = results.sizes.extremum_input_neurons / 2;
}

void BM_pipeline(benchmark::State& state) {
  const SampleSeries& raw = inputs(static_cast<int>(state.range(0))).raw;
  for (auto _ : state) {
    run_pipeline(raw);
    benchmark::DoNotOptimize(pipeline.extremum);
  }
  if (pipeline.extremum.sizes.extremum_input_neurons == 0) {
    state.SkipWithError("no extremum candidate");
  }
  // BM_estimate reports a counter of the same name for the same series and k, so the two can be
  // compared.
  state.counters["To"] = pipeline.extremum.time_of_extremum;
}

// The library's call, from the samples in sampling order to its result.
void BM_estimate(benchmark::State& state) {
  const SampleSeries& raw = inputs(static_cast<int>(state.range(0))).raw;
  const auto n = static_cast<std::size_t>(raw.n_samples);
  std::array<float, MAX_SAMPLES> times, values;
  for (std::size_t i = 0; i < n; ++i) {
    // Shifts from counting from 1 to counting from 0: times[0] takes raw.t(1). Elements from n on
    // are never set, which is why the spans below stop at n.
    times[i] = raw.t(static_cast<int>(i) + 1);
    values[i] = raw.y(static_cast<int>(i) + 1);
  }
  quer4::Result r;
  for (auto _ : state) {
    r = quer4::estimate(std::span(times.data(), n), std::span(values.data(), n), {.k = MEMORY_K});
    benchmark::DoNotOptimize(r);
  }
  if (r.status != quer4::Status::ok) state.SkipWithError("no time of extremum");
  state.counters["To"] = r.to;
}

// Different series of the same kind, each with its own seed.
struct FreshSeries {
  static constexpr int count = 1000;
  std::vector<SampleSeries> series;
  explicit FreshSeries(int n) {
    // Seeds start at DIP_SEED + 1, so the series that inputs() makes from DIP_SEED itself is not
    // among them.
    for (int i = 0; i < count; ++i) series.push_back(noisy_dip(n, DIP_SEED + 1 + i));
  }
};

const FreshSeries& fresh(int n) {
  // As with inputs(), the first call makes the series for all three counts, 3,000 in all, before
  // any timing.
  static const FreshSeries s50(50), s100(100), s512(512);
  return n == 50 ? s50 : n == 100 ? s100 : s512;
}

void BM_order_by_time_fresh(benchmark::State& state) {
  const FreshSeries& all = fresh(static_cast<int>(state.range(0)));
  RealArray t, y;
  std::size_t next = 0;
  for (auto _ : state) {
    const SampleSeries& raw = all.series[next];
    // Wraps to the first series after the last: 998 is followed by 999, then by 0. The compare
    // takes the place of a division in the timed loop.
    next = next + 1 == all.series.size() ? 0 : next + 1;
    copy_first(raw.t, t, raw.n_samples);
    copy_first(raw.y, y, raw.n_samples);
    order_by_time(t, y, raw.n_samples);
    benchmark::DoNotOptimize(t);
    benchmark::DoNotOptimize(y);
  }
}

// The extremum stage, level crossings included, on the recognized signals of
// 200 fresh series.
void BM_find_extremum_fresh(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // Static, because the library may call this function several times for one count while it
  // settles the number of iterations.
  static std::vector<StageInputs> all[3];
  // This local name hides the function inputs() for the rest of the body.
  std::vector<StageInputs>& inputs = all[n == 50 ? 0 : n == 100 ? 1 : 2];
  // Starts from the number already held, so the first call for a count builds 200 sets and later
  // calls build none. The seeds are those of the first 200 series in FreshSeries.
  for (std::uint32_t i = static_cast<std::uint32_t>(inputs.size()); i < 200; ++i) {
    inputs.emplace_back(n, DIP_SEED + 1 + i);
  }
  RealArray tg, yg;
  ExtremumResults results;
  ExtremumWorkspace workspace;
  std::size_t next = 0;
  for (auto _ : state) {
    const StageInputs& in = inputs[next];
    next = next + 1 == inputs.size() ? 0 : next + 1;
    copy_first(in.tg_recognized, tg, in.n_grid);
    copy_first(in.yg_recognized, yg, in.n_grid);
    find_extremum(tg, yg, in.n_grid, in.time_scale, in.value_scale, in.flipped, in.residual_entropy,
                  results, workspace);
    benchmark::DoNotOptimize(results);
  }
}

void BM_estimate_fresh(benchmark::State& state) {
  const FreshSeries& all = fresh(static_cast<int>(state.range(0)));
  std::vector<std::vector<float>> times, values;
  for (const SampleSeries& s : all.series) {
    // Takes the address of the first element, number 1, and relies on the elements lying next to
    // each other. The copies are made before the timed loop.
    times.emplace_back(&s.t(1), &s.t(1) + s.n_samples);
    values.emplace_back(&s.y(1), &s.y(1) + s.n_samples);
  }
  quer4::Result r;
  std::size_t next = 0, calls = 0, failed = 0;
  for (auto _ : state) {
    r = quer4::estimate(times[next], values[next], {.k = MEMORY_K});
    benchmark::DoNotOptimize(r);
    ++calls;
    // Adds 1 for each call without an ok status. Such a call does not end the benchmark, as it
    // would in BM_estimate, but enters the share reported below: 20 in 1,000 calls give 0.02.
    failed += r.status != quer4::Status::ok;
    next = next + 1 == times.size() ? 0 : next + 1;
  }
  // Noise leaves a few of the shorter series without an extremum (2005).
  state.counters["failed"] = static_cast<double>(failed) / static_cast<double>(calls);
}

// Begins with an arrow because it continues the expression that BENCHMARK(...) leaves open. A new
// count also needs its own case in inputs(), in fresh() and in the choice of slot in
// BM_find_extremum_fresh, which all treat an unlisted count as 512.
#define QUER4_SAMPLE_COUNTS ->Arg(50)->Arg(100)->Arg(512)->Unit(benchmark::kMicrosecond)

BENCHMARK(BM_order_by_time) QUER4_SAMPLE_COUNTS;
BENCHMARK(BM_resample_to_grid) QUER4_SAMPLE_COUNTS;
BENCHMARK(BM_normalise_and_polarity) QUER4_SAMPLE_COUNTS;
BENCHMARK(BM_ham_recognize) QUER4_SAMPLE_COUNTS;
BENCHMARK(BM_find_extremum) QUER4_SAMPLE_COUNTS;
BENCHMARK(BM_pipeline) QUER4_SAMPLE_COUNTS;
BENCHMARK(BM_estimate) QUER4_SAMPLE_COUNTS;
BENCHMARK(BM_order_by_time_fresh) QUER4_SAMPLE_COUNTS;
BENCHMARK(BM_find_extremum_fresh) QUER4_SAMPLE_COUNTS;
BENCHMARK(BM_estimate_fresh) QUER4_SAMPLE_COUNTS;

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
