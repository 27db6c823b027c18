#include "batch/result_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "batch/temporary_files.h"

namespace batch {

namespace {

constexpr std::size_t buffer_size = 1 << 16;

}  // namespace

int ResultOutput::open(const std::string& path) {
  buffer_.reserve(buffer_size);
  if (path.empty()) return 0;
  path_ = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A device or a FIFO is written as it is (a FIFO only with a reader:
    // nothing waits for one).
    fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return errno;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return 0;
  }
  fd_ = temporary_files().create(path, temp_);
  return fd_ < 0 ? errno : 0;
}

bool ResultOutput::put(std::string_view rows) {
  if (error_ != 0) return false;
  if (buffer_.size() + rows.size() > buffer_size && !flush()) return false;
  buffer_ += rows;
  return true;
}

bool ResultOutput::flush() {
  if (error_ != 0) return false;
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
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
