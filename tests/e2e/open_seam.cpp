// A deterministic stand-in for another process acting between two system
// calls of the program, linked into the quer4_seam build of the program with
// --wrap=open --wrap=close.  Set by the environment:
//
//   QUER4_SEAM_LINK=NAME>TARGET   at the first open of NAME, just before it,
//                                 NAME becomes a symbolic link to TARGET
//   QUER4_SEAM_FAILING_CLOSE=NAME the close of a descriptor opened by the
//                                 name NAME closes it and fails with EIO
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int __real_open(const char* path, int flags, ...);
extern "C" int __real_close(int fd);

namespace {

constexpr int kMaxFd = 1024;
bool failing_fd[kMaxFd];
bool linked = false;

const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

void link_before_open(const char* path) {
  const char* link = setting("QUER4_SEAM_LINK");
  if (linked || link == nullptr) return;
  const char* arrow = std::strchr(link, '>');
  if (arrow == nullptr) return;
  const std::string name(link, static_cast<std::size_t>(arrow - link));
  if (name != path) return;
  linked = true;
  ::unlink(path);
  if (::symlink(arrow + 1, path) != 0) std::abort();
}

}  // namespace

extern "C" int __wrap_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  link_before_open(path);
  const int fd = __real_open(path, flags, mode);
  const char* failing = setting("QUER4_SEAM_FAILING_CLOSE");
  if (fd >= 0 && fd < kMaxFd)
    failing_fd[fd] = failing != nullptr && std::strcmp(failing, path) == 0;
  return fd;
}

extern "C" int __wrap_close(int fd) {
  const int result = __real_close(fd);
  if (fd >= 0 && fd < kMaxFd && failing_fd[fd]) {
    failing_fd[fd] = false;
    errno = EIO;
    return -1;
  }
  return result;
}
