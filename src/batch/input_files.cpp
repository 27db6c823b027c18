/*
 * Keeps the identities of the input files sorted by device and inode, so that a possible output is
 * looked up by binary search.
 */
#include "batch/input_files.h"

#include <unistd.h>

#include <algorithm>
#include <tuple>

namespace batch {

InputFiles::InputFiles(const FileList& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string_view name = files[i];
    struct stat st {};
    // name.data() serves as a C string because FileList keeps a NUL after each name.
    const int got = name == "-" ? ::fstat(STDIN_FILENO, &st) : ::stat(name.data(), &st);
    if (got == 0 && S_ISREG(st.st_mode)) entries_.push_back({st.st_dev, st.st_ino, i});
  }
  // With the index as last key, a file named twice is found under its first position.
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.device, a.inode, a.index) < std::tie(b.device, b.inode, b.index);
  });
}

std::size_t InputFiles::find(const struct stat& st) const {
  const auto it = std::lower_bound(
      entries_.begin(), entries_.end(), st, [](const Entry& e, const struct stat& s) {
        return std::tie(e.device, e.inode) < std::tie(s.st_dev, s.st_ino);
      });
  if (it == entries_.end() || it->device != st.st_dev || it->inode != st.st_ino) return none;
  return it->index;
}

bool InputFiles::is_results_file(const struct stat& st) const {
  // Results files are kept unsorted, hence the linear scan.
  for (const Entry& e : results_) {
    if (e.device == st.st_dev && e.inode == st.st_ino) return true;
  }
  return false;
}

}  // namespace batch
