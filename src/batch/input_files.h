// The regular files among the inputs of a run, known by device and inode, so
// that no output of the run (standard output, -o, a signal file) is ever
// written onto one of them, whatever name or link leads to it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <vector>

#include "batch/file_list.h"

namespace batch {

class InputFiles {
 public:
  InputFiles() = default;
  // Looks at every name ("-": standard input), following links.  Names that
  // lead to no regular file are left out: they fail on their own when read.
  explicit InputFiles(const FileList& files);

  static constexpr std::size_t none = static_cast<std::size_t>(-1);
  // The index of the first input that is this file, or none.
  std::size_t find(const struct stat& st) const;

  // The results go to this file (standard output or -o): no signal file may
  // replace it either.
  void add_results_file(const struct stat& st) { results_.push_back({st.st_dev, st.st_ino, 0}); }
  bool is_results_file(const struct stat& st) const;

 private:
  struct Entry {
    dev_t device;
    ino_t inode;
    std::size_t index;
  };
  std::vector<Entry> entries_;  // sorted by device, inode and index
  std::vector<Entry> results_;
};

}  // namespace batch
