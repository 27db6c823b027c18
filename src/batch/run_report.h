// What quer4-batch tells a person on standard error while it runs: a line
// for each failed file (always), and on a terminal the warnings, a progress
// line and a closing summary.  Names are shown escaped (see shown()).
#pragma once

#include <array>
#include <cstddef>

#include "batch/result_line.h"
#include "batch/warnings.h"

namespace batch {

class RunReport {
 public:
  // Files with warnings shown one by one; past them, the warnings are counted
  // and shown at the end, one line a kind.
  static constexpr std::size_t warned_files_shown = 10;

  RunReport(bool terminal, bool quiet, std::size_t n_files);

  // The row just written.
  void row(const Row& row);
  // How many files are done, while waiting for the next row.
  void progress(std::size_t n_done);
  // Clears the progress line.
  void clear_progress();
  // The grouped warnings and, on a terminal, the summary.
  void finish();

  std::size_t failed() const { return failed_; }

 private:
  void line_start();

  bool terminal_, quiet_, show_progress_;
  bool progress_shown_ = false;
  std::size_t n_files_, n_written_ = 0, failed_ = 0, warned_ = 0;
  std::array<std::size_t, row_warning_count> warning_counts_{};
};

}  // namespace batch
