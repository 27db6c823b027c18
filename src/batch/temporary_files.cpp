/*
 * Makes temporary files and tracks them in pending_ until they are renamed or removed. A writer
 * calls write_temporary(), then passes the name it got to commit() or discard(). The mutex is held
 * across the file system calls too, so remove_all() cannot run between the creation of a file and
 * its entry in pending_.
 */
#include "batch/temporary_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace batch {

int TemporaryFiles::create(const std::string& final_path, std::string& temp_path) {
  const auto slash = final_path.rfind('/');
  // The slash is kept: "out/a.txt" gives "out/" and a prefix starting "out/.a.txt.tmp", while a
  // bare name gives "".
  const std::string dir = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
  // At most 100 bytes of the name, so that the temporary name is never too long.
  const std::string base = final_path.substr(slash == std::string::npos ? 0 : slash + 1, 100);
  const std::string prefix = dir + "." + base + ".tmp" + std::to_string(::getpid()) + "-";
  std::lock_guard lock(mutex_);
  for (;;) {
    if (removed_all_) {
      errno = ECANCELED;
      return -1;
    }
    temp_path = prefix + std::to_string(next_number_++);
    // O_EXCL: a new file, never an existing one and never through a link.
    const int fd =
        ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      pending_.insert(temp_path);
      return fd;
    }
    // A name already taken only moves on to the next number; other errors end the attempt.
    if (errno != EEXIST) return -1;
  }
}

int TemporaryFiles::commit(const std::string& temp_path, const std::string& final_path) {
  std::lock_guard lock(mutex_);
  pending_.erase(temp_path);
  if (::rename(temp_path.c_str(), final_path.c_str()) == 0) return 0;
  // Saved first, as unlink() may overwrite errno.
  const int err = errno;
  ::unlink(temp_path.c_str());
  return err;
}

void TemporaryFiles::discard(const std::string& temp_path) {
  std::lock_guard lock(mutex_);
  pending_.erase(temp_path);
  ::unlink(temp_path.c_str());
}

void TemporaryFiles::remove_all() {
  std::lock_guard lock(mutex_);
  removed_all_ = true;
  for (const std::string& path : pending_) ::unlink(path.c_str());
  pending_.clear();
}

TemporaryFiles& temporary_files() {
  static TemporaryFiles files;
  return files;
}

int write_temporary(const std::string& final_path, const std::string& text,
                    std::string& temp_path) {
  const int fd = temporary_files().create(final_path, temp_path);
  if (fd < 0) return errno;
  std::size_t done = 0;
  int err = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno; ending with ENOSPC keeps the loop from spinning.
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // close() can report a write error late, but an earlier error is kept. On success the file stays
  // pending until commit().
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) temporary_files().discard(temp_path);
  return err;
}

}  // namespace batch
