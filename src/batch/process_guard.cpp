#include "batch/process_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace batch {

namespace {

std::atomic<int> stop_requested{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
bool sigpipe_default = true;

extern "C" void on_stop_signal(int signal) {
  stop_requested.store(signal, std::memory_order_relaxed);
}

}  // namespace

bool open_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, the ones below it being open.
    if (::open("/dev/null", O_RDWR) != fd) return false;
  }
  return true;
}

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the parent ignores (a background job's SIGINT) stays ignored.
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before {};
  sigaction(SIGPIPE, &ignore, &before);
  sigpipe_default = before.sa_handler == SIG_DFL;
  sigaction(SIGXFSZ, &ignore, nullptr);  // a file size limit: an error to report, not an end
}

int stop_signal() { return stop_requested.load(std::memory_order_relaxed); }

bool sigpipe_was_default() { return sigpipe_default; }

}  // namespace batch
