#include "parallel.h"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace quer4_python {

namespace {

// How often the calling thread looks at Python's signals.
constexpr std::chrono::milliseconds signal_interval{20};

// The state the threads share: the next series to take, and why to stop.
class Shared {
 public:
  Shared(std::size_t n, const std::function<void(std::size_t)>& work) : n_(n), work_(work) {}

  // Runs series until none is left or the run stops.  after_each runs on
  // this thread after each series.
  template <class AfterEach>
  void take(AfterEach after_each) {
    try {
      for (std::size_t i; !stop_.load() && (i = next_.fetch_add(1)) < n_;) {
        work_(i);
        after_each();
      }
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
      stop_ = true;
    }
  }

  void stop() { stop_ = true; }

  // A worker thread is done: tells the calling thread.
  void finished() {
    std::lock_guard lock(mutex_);
    ++finished_;
    done_.notify_all();
  }

  // Waits up to the interval for all workers to be done.
  bool wait_for_workers(std::size_t workers) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, signal_interval, [&] { return finished_ == workers; });
  }

  std::exception_ptr failure() {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  const std::size_t n_;
  const std::function<void(std::size_t)>& work_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t finished_ = 0;
  std::exception_ptr failure_;
};

// Runs Python's signal handlers (with the GIL); true when one raised.
bool signal_raised() {
  py::gil_scoped_acquire acquire;
  return PyErr_CheckSignals() != 0;
}

}  // namespace

void run_in_parallel(std::size_t n, std::size_t threads,
                     const std::function<void(std::size_t)>& work) {
  Shared shared(n, work);
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    std::vector<std::thread> workers;
    // Room for all first, so that no joinable thread is dropped by a growth
    // that fails.
    workers.reserve(std::min(threads, n));
    for (std::size_t w = 1; w < threads && w < n; ++w) {
      try {
        workers.emplace_back([&shared] {
          shared.take([] {});
          shared.finished();
        });
      } catch (const std::exception&) {  // std::system_error, or no memory for its state
        break;  // no more threads can be made: the run goes on with those there are
      }
    }
    auto last_look = std::chrono::steady_clock::now();
    shared.take([&] {
      const auto now = std::chrono::steady_clock::now();
      if (now - last_look < signal_interval) return;
      last_look = now;
      if (signal_raised()) {
        interrupted = true;
        shared.stop();
      }
    });
    while (!shared.wait_for_workers(workers.size())) {
      if (!interrupted && signal_raised()) {
        interrupted = true;
        shared.stop();
      }
    }
    for (std::thread& t : workers) t.join();
  }
  if (interrupted) throw py::error_already_set();
  if (const std::exception_ptr failure = shared.failure()) std::rethrow_exception(failure);
}

}  // namespace quer4_python
