/*
 * Sends failures and warnings to standard error as rows arrive, and keeps the counts that the
 * closing summary prints. The progress text ends without a line break, so whatever is printed next
 * must first go through line_start(), or it would run on from the count. quiet_ silences warnings
 * only: failures, progress and the summary still appear.
 */
#include "batch/run_report.h"

#include <cstdio>
#include <string>

#include "batch/terminal_text.h"

namespace batch {

namespace {

// Files with more than this many get a progress line on a terminal.
constexpr std::size_t progress_from = 8;

void put_line(const std::string& line) { std::fputs(line.c_str(), stderr); }

std::string files_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

}  // namespace

RunReport::RunReport(bool terminal, bool quiet, std::size_t n_files)
    : terminal_(terminal),
      quiet_(quiet),
      show_progress_(terminal && n_files > progress_from),
      n_files_(n_files) {}

void RunReport::line_start() {
  // Back to the first column and erase to the end of the line. progress_shown_ is set only when
  // terminal_ is true, so these codes stay out of other output.
  if (progress_shown_) std::fputs("\r\033[K", stderr);
  progress_shown_ = false;
}

void RunReport::row(const Row& row) {
  ++n_written_;
  if (row.status != "ok") {
    ++failed_;
    line_start();
    put_line("quer4-batch: " + shown(row.file) + ": " + row.status + ": " + shown(row.message) +
             "\n");
  }
  if (row.warnings != 0) {
    ++warned_;
    for (std::size_t k = 0; k < row_warnings().size(); ++k) {
      const RowWarning& w = row_warnings()[k];
      if ((row.warnings & w.flag) == 0) continue;
      // Counted before the display test, so finish() has full totals: the 10th file with warnings
      // is still shown, the 11th only counted.
      ++warning_counts_[k];
      if (!terminal_ || quiet_ || warned_ > warned_files_shown) continue;
      line_start();
      put_line("quer4-batch: " + shown(row.file) + ": " + w.name + ": " + w.advice + "\n");
    }
  }
  if (show_progress_ && n_written_ % 64 == 0) progress(n_written_);
}

void RunReport::progress(std::size_t n_done) {
  if (!show_progress_) return;
  // The larger of the two, so the count shown is never below the rows already written.
  std::fprintf(stderr, "\r%zu of %zu files", std::max(n_done, n_written_), n_files_);
  progress_shown_ = true;
}

void RunReport::clear_progress() { line_start(); }

void RunReport::finish() {
  clear_progress();
  if (!terminal_) return;
  if (!quiet_ && warned_ > warned_files_shown) {
    put_line("quer4-batch: " + files_text(warned_) + " with warnings, the first " +
             std::to_string(warned_files_shown) + " shown above; in all:\n");
    // A file with two kinds of warning counts under both, so these counts can add up to more than
    // warned_.
    for (std::size_t k = 0; k < row_warnings().size(); ++k) {
      if (warning_counts_[k] == 0) continue;
      const RowWarning& w = row_warnings()[k];
      put_line("quer4-batch: " + std::string(w.name) + ": " + files_text(warning_counts_[k]) +
               ": " + w.advice + "\n");
    }
  }
  put_line("quer4-batch: " + files_text(n_written_) + ": " + std::to_string(n_written_ - failed_) +
           " ok, " + std::to_string(failed_) + " failed, " + std::to_string(warned_) +
           " with warnings\n");
}

}  // namespace batch
