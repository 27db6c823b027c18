// quer4-batch: the time of extremum of every named data file, one result line
// per file, on all cores.
//
// The road: the command line and the names of the files; the checks that no
// output of the run is one of its inputs; the workers, each reading and
// estimating files; and this thread, which writes the rows in the order given
// and tells the person at the terminal what happened.  SIGINT, SIGTERM and a
// reader that has gone stop the run between two rows: the rows written stay
// whole, and no file is left half written under its name.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/ephemeris_run.h"
#include "batch/file_job.h"
#include "batch/file_list.h"
#include "batch/input_files.h"
#include "batch/options.h"
#include "batch/ordered_rows.h"
#include "batch/process_guard.h"
#include "batch/result_line.h"
#include "batch/result_output.h"
#include "batch/run_checks.h"
#include "batch/run_report.h"
#include "batch/temporary_files.h"
#include "batch/terminal_text.h"
#include "quer4/quer4.h"

namespace {

int usage_error(const std::string& message) {
  std::fprintf(stderr, "quer4-batch: %s\n%s", message.c_str(), batch::usage_text());
  return 2;
}

int failure(const std::string& what, int err) {
  std::fprintf(stderr, "quer4-batch: %s: %s\n", what.c_str(), std::strerror(err));
  return 1;
}

// As many of the wanted threads as can be made, each running work; none when
// not even one can be made, and the calling thread then runs every file.
std::vector<std::thread> start_workers(std::size_t wanted, const auto& work) {
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < wanted; ++w) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  return workers;
}

// Ends a run that was stopped: no temporary file stays, and the rows already
// written (whole) are all that is written.  The workers still running end
// with the process.
[[noreturn]] void end_stopped_run(batch::ResultOutput& out, batch::RunReport& report,
                                  bool reader_gone) {
  batch::temporary_files().remove_all();
  report.clear_progress();
  if (!reader_gone) {
    out.flush();
    std::_Exit(128 + batch::stop_signal());
  }
  if (batch::sigpipe_was_default()) {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  failure("writing the results failed", EPIPE);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (!batch::open_closed_standard_descriptors()) return 1;  // not safe to run
  const batch::ParseOutcome parsed = batch::parse_command_line(argc, argv);
  switch (parsed.action) {
    case batch::ParseOutcome::Action::help:
      std::fputs(batch::usage_text(), stdout);
      return 0;
    case batch::ParseOutcome::Action::version:
      std::printf("quer4-batch %s\n", quer4::version());
      return 0;
    case batch::ParseOutcome::Action::usage_error:
      return usage_error(parsed.error);
    case batch::ParseOutcome::Action::run:
      break;
  }
  const batch::BatchOptions& options = parsed.options;

  // The files, and the checks that the run's parts cannot trample on each other.
  batch::FileList files;
  if (const std::string problem = batch::gather_files(options, files); !problem.empty()) {
    return usage_error(problem);
  }
  for (const std::string& problem : {batch::standard_input_read_once(options, files),
                                     batch::signal_files_distinct(options, files)}) {
    if (!problem.empty()) return usage_error(problem);
  }
  batch::InputFiles inputs =
      batch::outputs_may_meet_inputs(options) ? batch::InputFiles(files) : batch::InputFiles();
  if (const std::string problem = batch::outputs_are_not_inputs(options, files, inputs);
      !problem.empty()) {
    return usage_error(problem);
  }
  if (options.ephemeris.on) {
    return batch::run_ephemeris(options, files,
                                options.threads > 0 ? options.threads : batch::available_cores());
  }

  batch::catch_stop_signals();
  batch::ResultOutput out;
  if (const int err = out.open(options.output); err != 0) {
    return failure("cannot write --output " + batch::quoted(options.output), err);
  }
  batch::RunReport report(::isatty(STDERR_FILENO) == 1, options.quiet, files.size());

  // The workers take the files in turn, until all are taken or the run stops.
  std::atomic<bool> reader_gone{false};
  const auto stopping = [&] { return batch::stop_signal() != 0 || reader_gone.load(); };
  const auto run = [&](std::size_t i) {
    return batch::run_file(std::string(files[i]), options, inputs);
  };
  const std::size_t n_threads = std::min<std::size_t>(
      files.size(),
      static_cast<std::size_t>(options.threads > 0 ? options.threads : batch::available_cores()));
  batch::OrderedRows results(std::max<std::size_t>(4096, 4 * n_threads));
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers = start_workers(n_threads, [&] {
    for (std::size_t i; !stopping() && (i = next.fetch_add(1)) < files.size();) {
      results.put(i, run(i));
    }
  });

  // This thread writes each row when it is done, in the order given.
  if (options.header) out.put(batch::header_line(options.format));
  std::string line;
  batch::Row row;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (workers.empty()) {
      row = run(i);
    } else {
      std::size_t n_done = 0;
      while (!stopping() && !results.wait_for(i, std::chrono::milliseconds(100), row, n_done)) {
        // While waiting, the rows so far go out, and a reader that has gone shows.
        if (out.has_pending() && !out.flush()) break;
        report.progress(n_done);
      }
    }
    if (out.error() == EPIPE) reader_gone = true;
    if (stopping()) end_stopped_run(out, report, reader_gone);
    if (out.error() != 0) break;
    batch::finish_signal_file(row);
    line.clear();
    batch::append_row(line, row, options.format);
    if (!out.put(line)) break;
    report.row(row);
  }

  // EINTR: a stop signal came while the reader had no room for a row.
  const bool stopped_writing = out.error() == EINTR && stopping();
  if ((out.error() == 0 || stopped_writing) && stopping()) {
    end_stopped_run(out, report, reader_gone);
  }
  const int err = out.error() != 0 ? out.error() : out.commit();
  if (err == EPIPE) end_stopped_run(out, report, true);
  if (err == EINTR && stopping()) end_stopped_run(out, report, false);
  if (err != 0) {
    batch::temporary_files().remove_all();
    report.clear_progress();
    std::_Exit(failure("writing the results failed", err));
  }
  for (std::thread& t : workers) t.join();
  report.finish();
  return report.failed() > 0 ? 1 : 0;
}
