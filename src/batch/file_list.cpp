#include "batch/file_list.h"

#include <unistd.h>

#include <cerrno>

namespace batch {

void FileList::add(std::string_view name) {
  bytes_ += name;
  ends_.push_back(bytes_.size());
  bytes_ += '\0';
}

std::string_view FileList::operator[](std::size_t i) const {
  const std::size_t begin = i == 0 ? 0 : ends_[i - 1] + 1;
  return std::string_view(bytes_).substr(begin, ends_[i] - begin);
}

namespace {

// A name as it ends: in a list of lines, one written on another system
// ends in CR LF, and a line of nothing but blanks is a blank line.
void add_name(std::string& name, bool nul_separated, FileList& list) {
  if (!nul_separated) {
    if (name.ends_with('\r')) name.pop_back();
    if (name.find_first_not_of(" \t") == std::string::npos) name.clear();
  }
  if (!name.empty()) list.add(name);
  name.clear();
}

}  // namespace

int read_names(int fd, bool nul_separated, FileList& list) {
  const char separator = nul_separated ? '\0' : '\n';
  std::string name;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != separator) {
        name += buf[i];
        if (name.size() > longest_name) return ENAMETOOLONG;
      } else {
        add_name(name, nul_separated, list);
      }
    }
  }
  add_name(name, nul_separated, list);
  return 0;
}

}  // namespace batch
