// Where the reader of data files gets a file's bytes: a small interface, so
// that tests give it text in memory, and the one function that opens and
// reads files on disk.
#pragma once

#include <string>
#include <string_view>

#include "textio/run_end.h"

namespace datafile {

// Why a file could not be opened or read, as quer4 would report it.
struct FileFailure {
  ErrorKind kind = ErrorKind::file_system;
  int code = 0;
  std::string what;  // "opening the file", "reading the file: ..."
};

class FileSource {
 public:
  // Puts the whole file ("-": standard input) into bytes, replacing what it
  // held (its storage is reused); false, with failure set, when that fails.
  virtual bool read_file(const std::string& path, std::string& bytes, FileFailure& failure) = 0;

 protected:
  ~FileSource() = default;
};

// The file system; any number of threads may use it at once.  Only a
// regular file or standard input is read: a FIFO or a device is refused
// without waiting for it, and so is a name holding a NUL byte.
FileSource& disk_files();

// Files larger than this are refused (a text of some ten million samples).
inline constexpr std::size_t largest_file_bytes = std::size_t{1} << 28;

// The kind and code quer4 reports for an errno met opening (creating: for
// writing) or reading the file at path.
FileFailure system_failure(int err, std::string_view path, bool creating);

}  // namespace datafile
