// quer4-batch: the time of extremum of every named data file, one result line
// per file, on all cores.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "batch/ephemeris_run.h"
#include "batch/file_job.h"
#include "batch/options.h"
#include "batch/ordered_rows.h"
#include "batch/result_line.h"
#include "quer4/quer4.h"

namespace {

// Files with more than this many get a progress line on a terminal.
constexpr std::size_t progress_from = 8;

int all_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "quer4-batch: %s\n%s", message.c_str(), batch::usage_text());
  return 2;
}

void write_out(const std::string& text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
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
  if (options.ephemeris.on) {
    return batch::run_ephemeris(options, options.threads > 0 ? options.threads : all_cores());
  }
  const std::vector<std::string>& files = options.files;
  if (!options.signal_dir.empty()) {
    struct stat st {};
    if (::stat(options.signal_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return usage_error("not a directory: --signal-dir " + options.signal_dir);
    }
    std::set<std::string> names;
    for (const std::string& f : files) {
      if (!names.insert(batch::signal_path(options.signal_dir, f)).second) {
        return usage_error("two data files would write the same signal file " +
                           batch::signal_path(options.signal_dir, f));
      }
    }
  }

  static char out_buffer[1 << 16];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  const bool progress = terminal && files.size() > progress_from;

  const std::size_t n_threads = std::min<std::size_t>(
      files.size(), static_cast<std::size_t>(options.threads > 0 ? options.threads : all_cores()));
  batch::OrderedRows results(std::max<std::size_t>(4096, 4 * n_threads));
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  workers.reserve(n_threads);
  for (std::size_t w = 0; w < n_threads; ++w) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
        results.put(i, batch::run_file(files[i], options));
      }
    });
  }

  write_out(batch::header_line(options.format));
  bool any_failed = false;
  std::string line;
  batch::Row row;
  std::size_t n_done = 0;
  bool progress_shown = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    while (!results.wait_for(i, std::chrono::milliseconds(100), row, n_done)) {
      if (progress) {
        std::fprintf(stderr, "\r%zu of %zu files", n_done, files.size());
        progress_shown = true;
      }
    }
    line.clear();
    batch::append_row(line, row, options.format);
    write_out(line);
    if (row.status != "ok") any_failed = true;
    if (terminal) {
      for (const batch::Warning w : batch::all_warnings) {
        if ((row.warnings & w) == 0) continue;
        std::fflush(stdout);
        std::fprintf(stderr, "%squer4-batch: %s: %s: %s\n", progress_shown ? "\r\033[K" : "",
                     row.file.c_str(), batch::warning_name(w), batch::warning_advice(w));
      }
    }
    if (progress && (i + 1) % 64 == 0) {
      std::fprintf(stderr, "\r%zu of %zu files", std::max(n_done, i + 1), files.size());
      progress_shown = true;
    }
  }
  for (std::thread& t : workers) t.join();
  if (progress_shown) std::fputs("\r\033[K", stderr);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "quer4-batch: writing the results failed: %s\n", std::strerror(errno));
    return 1;
  }
  return any_failed ? 1 : 0;
}
