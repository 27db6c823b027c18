// The names of the data files of a run, from the command line and from
// --files-from, held compactly: a million names take their bytes and one
// offset each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

class FileList {
 public:
  void add(std::string_view name);
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // The name; its data() is followed by a NUL, so it can be opened as it is.
  std::string_view operator[](std::size_t i) const;

 private:
  std::string bytes_;              // every name, each followed by a NUL
  std::vector<std::size_t> ends_;  // where each name's NUL is
};

// The longest name read from a list: a path beyond it cannot be opened.
inline constexpr std::size_t longest_name = 4096;

// Adds the names read from the descriptor: one a line (a line feed ends a
// name, a CR before it is dropped, every other byte belongs to it; a line of
// only blanks and tabs is passed over), or separated by NUL bytes, each byte
// kept.  Empty names are passed over.  0, or the errno of a failed read (ENAMETOOLONG for
// a name beyond longest_name).
int read_names(int fd, bool nul_separated, FileList& list);

}  // namespace batch
