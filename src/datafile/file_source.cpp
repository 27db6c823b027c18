// Opening and reading files on disk: the whole file into the caller's buffer.
#include "datafile/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace datafile {

namespace {

class DiskFiles final : public FileSource {
 public:
  bool read_file(const std::string& path, std::string& bytes, FileFailure& failure) override;
};

// Reads fd to its end into bytes; 0 or an errno (EFBIG beyond the limit).
int read_all(int fd, std::string& bytes, std::size_t size_hint) {
  bytes.clear();
  std::size_t length = 0;
  bytes.resize(size_hint > 0 ? size_hint + 1 : 1 << 16);
  for (;;) {
    if (length == bytes.size()) {
      if (bytes.size() > largest_file_bytes) return EFBIG;
      bytes.resize(bytes.size() * 2);
    }
    const ssize_t n = ::read(fd, bytes.data() + length, bytes.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  bytes.resize(length);
  return length > largest_file_bytes ? EFBIG : 0;
}

bool DiskFiles::read_file(const std::string& path, std::string& bytes, FileFailure& failure) {
  // A NUL byte would cut the name short, and another file would be read.
  if (path.find('\0') != std::string::npos) {
    failure = {ErrorKind::file_name, error_code::file_name_refused,
               "opening the file: a NUL byte in the name"};
    return false;
  }
  const bool from_stdin = path == "-";
  // Non-blocking, so that neither a FIFO without a writer nor a device can
  // hold the caller; only a regular file (or standard input) is read.
  const int fd = from_stdin ? STDIN_FILENO
                            : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    failure = system_failure(errno, path, false);
    failure.what = "opening the file";
    return false;
  }
  struct stat st {};
  std::size_t size_hint = 0;
  if (::fstat(fd, &st) == 0) {
    const char* refused = S_ISDIR(st.st_mode) ? "opening the file: a directory"
                          : !S_ISREG(st.st_mode) && !from_stdin
                              ? "opening the file: not a regular file"
                              : nullptr;
    if (refused != nullptr) {
      if (!from_stdin) ::close(fd);
      failure = {ErrorKind::protected_file, error_code::protected_file, refused};
      return false;
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) size_hint = static_cast<std::size_t>(st.st_size);
  }
  if (!from_stdin) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const int err = read_all(fd, bytes, size_hint);
  if (!from_stdin) ::close(fd);
  if (err == EFBIG) {
    failure = {
        ErrorKind::file_system, error_code::other_system_failure,
        "reading the file: larger than " + std::to_string(largest_file_bytes >> 20) + " MiB"};
    return false;
  }
  if (err != 0) {
    failure = system_failure(err, path, false);
    failure.what = "reading the file";
    return false;
  }
  return true;
}

}  // namespace

FileSource& disk_files() {
  static DiskFiles files;  // holds no state
  return files;
}

FileFailure system_failure(int err, std::string_view path, bool creating) {
  switch (err) {
    case ENOENT: {
      if (creating) return {ErrorKind::file_not_found, error_code::directory_missing, {}};
      // A missing file whose directory exists, or a directory of the path missing.
      const auto slash = path.rfind('/');
      if (slash == std::string_view::npos) {
        return {ErrorKind::file_not_found, error_code::old_file_missing, {}};
      }
      const std::string parent(path.substr(0, slash == 0 ? 1 : slash));
      struct stat st {};
      const bool dir = ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      return {ErrorKind::file_not_found,
              dir ? error_code::old_file_missing : error_code::directory_missing,
              {}};
    }
    case ENOTDIR:
      return {ErrorKind::file_not_found, error_code::directory_missing, {}};
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return {ErrorKind::protected_file, error_code::protected_file, {}};
    case EMFILE:
    case ENFILE:
      return {ErrorKind::file_system, error_code::too_many_files, {}};
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return {ErrorKind::device_full, error_code::device_full, {}};
    default:
      return {ErrorKind::file_system, error_code::other_system_failure, {}};
  }
}

}  // namespace datafile
