#include "batch/ephemeris_run.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/ephemeris_plot.h"
#include "batch/ephemeris_rows.h"
#include "batch/result_output.h"
#include "batch/run_report.h"
#include "batch/temporary_files.h"
#include "batch/terminal_text.h"
#include "batch/warnings.h"
#include "datafile/data_file.h"

namespace batch {

namespace {

// Estimates every window of the plan on up to `threads` threads.
std::vector<quer4::CycleResult> estimate_all(const quer4::CyclePlan& plan,
                                             const quer4::Options& options, int threads) {
  std::vector<quer4::CycleResult> results(plan.windows.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < results.size();) {
      results[i] = quer4::estimate_cycle(plan, i, options);
    }
  };
  const std::size_t n = std::min<std::size_t>(results.size(), static_cast<std::size_t>(threads));
  std::vector<std::thread> workers;
  for (std::size_t w = 1; w < n; ++w) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads made (or this one alone) take every window
    }
  }
  work();
  for (std::thread& t : workers) t.join();
  return results;
}

// On SIGINT, SIGTERM or SIGHUP the temporary files (of -o, of the picture)
// are removed and the run ends at once, even while it waits on standard
// input: the signals are held back from every thread but one made to wait
// for them.  Without that thread, they keep their default action.  Returns
// the signal mask of before, gnuplot's.
sigset_t remove_temporary_files_when_stopped() {
  sigset_t stops, before;
  sigemptyset(&stops);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the parent ignores (a background job's SIGINT) stays ignored.
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&stops, sig);
  }
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  try {
    std::thread([stops] {
      int sig = 0;
      if (sigwait(&stops, &sig) != 0) return;
      temporary_files().remove_all();
      std::_Exit(128 + sig);
    }).detach();
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  std::signal(SIGXFSZ, SIG_IGN);  // a file size limit: a failed write, not an end
  return before;
}

bool any_cycle_failed(const Row& file_result) { return file_result.status != "ok"; }

// The row of a file that gave no cycles at all.
CycleRow file_row(const std::string& path, const BatchOptions& o, std::string status, int code,
                  std::string message) {
  CycleRow cr;
  cr.row.file = path;
  cr.row.status = std::move(status);
  cr.row.code = code;
  cr.row.message = std::move(message);
  cr.row.k = shortest_digits(o.estimate.k);
  if (o.ephemeris.ephemeris.window > 0) cr.window = shortest_digits(o.ephemeris.ephemeris.window);
  return cr;
}

}  // namespace

int run_ephemeris(const BatchOptions& options, const FileList& files, int threads) {
  const EphemerisOptions& eo = options.ephemeris;
  const bool fit_wanted = eo.oc_fit || !eo.plot.empty();
  bool any_failed = false;
  std::vector<OcSeries> plotted;
  ResultOutput output;
  if (const int err = output.open(options.output); err != 0) {
    std::fprintf(stderr, "quer4-batch: cannot write --output %s: %s\n",
                 quoted(options.output).c_str(), std::strerror(err));
    return 1;
  }
  if (options.header) output.put(cycle_header_line(options.format));
  // Standard error says what became of each file, as without --ephemeris.
  RunReport report(::isatty(STDERR_FILENO) == 1, options.quiet, files.size());
  std::string out;
  datafile::Reader reader;
  datafile::Samples samples;
  // --max-samples limits the samples read from each file, not each window.
  datafile::ReadOptions read_options = options.read;
  read_options.max_samples = options.estimate.max_samples;
  quer4::Options window_options = options.estimate;
  window_options.max_samples = 0;
  sigset_t signals_before;
  pthread_sigmask(SIG_SETMASK, nullptr, &signals_before);
  if (!options.output.empty() || !eo.plot.empty()) {
    signals_before = remove_temporary_files_when_stopped();
  }
  for (std::size_t f = 0; f < files.size() && output.error() == 0; ++f) {
    const std::string path(files[f]);
    out.clear();
    datafile::ReadError error;
    if (!reader.read(path, read_options, samples, error)) {
      const CycleRow cr =
          file_row(path, options, datafile::status_name(error.kind), error.code, error.message);
      append_cycle_row(out, cr, options.format);
      output.put(out);
      report.row(cr.row);
      any_failed = true;
      continue;
    }
    quer4::CyclePlan plan;
    try {
      plan = quer4::plan_cycles(samples.times, samples.values, samples.errors, eo.ephemeris,
                                window_options);
    } catch (const std::invalid_argument& e) {
      const CycleRow cr = file_row(path, options, "ephemeris", 0, e.what());
      append_cycle_row(out, cr, options.format);
      output.put(out);
      report.row(cr.row);
      any_failed = true;
      continue;
    }
    if (plan.windows.empty()) {
      CycleRow cr = file_row(path, options, "no_cycle", 0,
                             "no predicted extremum lies within the span of the data");
      cr.window = shortest_digits(plan.ephemeris.window);
      cr.row.samples_given = static_cast<int>(samples.times.size());
      append_cycle_row(out, cr, options.format);
      output.put(out);
      report.row(cr.row);
      any_failed = true;
      continue;
    }
    const std::vector<quer4::CycleResult> results = estimate_all(plan, window_options, threads);
    OcSeries series{path, {}, {}};
    Row file_result;  // the file as a whole: its first failed cycle, every warning
    file_result.file = path;
    file_result.status = "ok";
    for (const quer4::CycleResult& c : results) {
      CycleRow row = cycle_row(path, c, window_options);
      if (samples.rows_dropped > 0) row.row.warnings |= rows_dropped;
      append_cycle_row(out, row, options.format);
      file_result.warnings |= row.row.warnings;
      if (c.result.status == quer4::Status::ok) {
        series.cycles.push_back(c);
      } else if (c.result.status != quer4::Status::gap) {
        if (!any_cycle_failed(file_result)) {
          file_result.status = row.row.status;
          file_result.message = "cycle " + row.cycle + ": " + row.row.message;
        }
        any_failed = true;
      }
    }
    // Every window with a gap leaves the file without one time: a failure,
    // as a file with no predicted extremum in its span is.
    if (series.cycles.empty() && !any_cycle_failed(file_result)) {
      file_result.status = "gap";
      file_result.message = "no cycle was timed: every window has a gap";
      any_failed = true;
    }
    if (fit_wanted) series.fit = quer4::fit_ephemeris(results);
    if (eo.oc_fit) out += fit_line(path, series.fit, options.format);
    output.put(out);
    report.row(file_result);
    if (!eo.plot.empty()) plotted.push_back(std::move(series));
  }
  // The rows first, whole, then the picture (a reader that has gone gets none).
  const int err = output.error() != 0 ? output.error() : output.commit();
  report.clear_progress();
  if (err != 0) {
    temporary_files().remove_all();
    std::fprintf(stderr, "quer4-batch: writing the results failed: %s\n", std::strerror(err));
    return 1;
  }
  if (!eo.plot.empty()) {
    if (const std::string error = draw_oc_diagram(eo.plot, plotted, signals_before);
        !error.empty()) {
      std::fprintf(stderr, "quer4-batch: --plot %s: %s\n", quoted(eo.plot).c_str(),
                   shown(error).c_str());
      any_failed = true;
    }
  }
  report.finish();
  return any_failed ? 1 : 0;
}

}  // namespace batch
