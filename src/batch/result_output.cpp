#include "batch/result_output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "batch/process_guard.h"
#include "batch/temporary_files.h"

namespace batch {

namespace {

constexpr std::size_t buffer_size = 1 << 16;

}  // namespace

std::string link_target(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string to(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<std::size_t>(n) == to.size()) return path;
    to.resize(static_cast<std::size_t>(n));
    if (const auto slash = path.rfind('/'); !to.starts_with('/') && slash != std::string::npos) {
      to.insert(0, path, 0, slash + 1);
    }
    path = std::move(to);
  }
  return path;  // a loop of links: creating the file says so
}

namespace {

bool may_block(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
}

}  // namespace

int ResultOutput::open(const std::string& path) {
  buffer_.reserve(buffer_size);
  may_block_ = may_block(STDOUT_FILENO);
  if (path.empty()) return 0;
  struct stat st {};
  struct stat out {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && ::fstat(STDOUT_FILENO, &out) == 0 && st.st_dev == out.st_dev &&
      st.st_ino == out.st_ino) {
    return 0;  // standard output by another name (-o /dev/stdout): written as it is
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a FIFO is written as it is (a FIFO only with a reader:
    // nothing waits for one).
    fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return errno;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    may_block_ = may_block(fd_);
    return 0;
  }
  path_ = link_target(path);
  struct stat target {};
  if (exists && (::stat(path_.c_str(), &target) != 0 || target.st_dev != st.st_dev ||
                 target.st_ino != st.st_ino)) {
    // An open file that no name leads to any more (/dev/fd/N of a removed
    // file): there is nothing to rename onto, so it is written as it is.
    path_.clear();
    fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    may_block_ = false;
    return fd_ < 0 ? errno : 0;
  }
  // A file that may not be written is not replaced either: renaming onto
  // it would need only the directory's permission.
  if (exists && ::access(path_.c_str(), W_OK) != 0) return errno;
  may_block_ = false;
  fd_ = temporary_files().create(path_, temp_);
  return fd_ < 0 ? errno : 0;
}

bool ResultOutput::put(std::string_view rows) {
  if (error_ != 0) return false;
  if (buffer_.size() + rows.size() > buffer_size && !flush()) return false;
  buffer_ += rows;
  return true;
}

bool ResultOutput::room_or_stop() const {
  pollfd p{fd_, POLLOUT, 0};
  for (;;) {
    const bool stopped = stop_signal() != 0;
    const int n = ::poll(&p, 1, stopped ? 0 : 100);
    if (n < 0 && errno == EINTR) continue;
    if (n != 0) return true;  // room, or an error that the write tells
    if (stopped) return false;
  }
}

bool ResultOutput::flush() {
  if (error_ != 0) return false;
  std::size_t done = 0;
  while (done < buffer_.size()) {
    std::size_t size = buffer_.size() - done;
    if (may_block_) {
      // Whole rows of at most PIPE_BUF bytes, each written only when the
      // reader has room for all of it: a stop signal is heard while the
      // reader reads nothing, and the rows written stay whole.
      if (size > PIPE_BUF) {
        std::size_t end = buffer_.rfind('\n', done + PIPE_BUF - 1);
        if (end == std::string::npos || end < done) end = buffer_.find('\n', done);
        if (end != std::string::npos) size = end + 1 - done;
      }
      if (!room_or_stop()) {
        error_ = EINTR;
        return false;
      }
    }
    const ssize_t n = ::write(fd_, buffer_.data() + done, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return true;
}

int ResultOutput::commit() {
  if (!flush()) {
    if (!temp_.empty()) temporary_files().discard(temp_);
    return error_;
  }
  if (temp_.empty()) return fd_ == STDOUT_FILENO || ::close(fd_) == 0 ? 0 : errno;
  int err = 0;
  if (::fsync(fd_) != 0 && errno != EINVAL) err = errno;
  if (::close(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  if (err != 0) {
    temporary_files().discard(temp_);
    return err;
  }
  return temporary_files().commit(temp_, path_);
}

}  // namespace batch
