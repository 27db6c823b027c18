// The rows of quer4-batch between its workers and its writer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "batch/result_line.h"

namespace batch {

// The results, filled by the workers in any order and written in the order
// given.  A worker may run at most `window` files ahead of the writer, so that
// the rows held at once stay few however many files there are.
class OrderedRows {
 public:
  explicit OrderedRows(std::size_t window) : rows_(window), done_(window, false) {}

  void put(std::size_t i, Row row) {
    {
      std::unique_lock lock(mutex_);
      space_.wait(lock, [&] { return i < next_ + rows_.size(); });
      rows_[i % rows_.size()] = std::move(row);
      done_[i % rows_.size()] = true;
      ++n_done_;
    }
    ready_.notify_one();
  }

  // Waits until row i, the next to write, is done or the timeout passed;
  // false on timeout.
  bool wait_for(std::size_t i, std::chrono::milliseconds timeout, Row& row, std::size_t& n_done) {
    {
      std::unique_lock lock(mutex_);
      const std::size_t slot = i % rows_.size();
      const bool ok = ready_.wait_for(lock, timeout, [&] { return done_[slot]; });
      n_done = n_done_;
      if (!ok) return false;
      row = std::move(rows_[slot]);
      done_[slot] = false;
      next_ = i + 1;
    }
    space_.notify_all();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;  // a row is done
  std::condition_variable space_;  // the writer took a row
  std::vector<Row> rows_;
  std::vector<bool> done_;
  std::size_t next_ = 0;  // the row the writer takes next
  std::size_t n_done_ = 0;
};

}  // namespace batch
