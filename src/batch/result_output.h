// Where the result rows go: standard output, or the -o file, written under a
// temporary name beside it and renamed onto it only when the run is complete.
// Rows are written whole: the buffer is written out only at a row's end.
#pragma once

#include <string>
#include <string_view>

namespace batch {

// The name a chain of symbolic links ends at (path itself when it is no
// link): where -o is written, so that the finished file replaces what the
// link leads to and never the link (-o /dev/stdout must not put a file in
// /dev).
std::string link_target(std::string path);

class ResultOutput {
 public:
  // Standard output for an empty path, else a temporary file beside the file
  // path leads to through its links (standard output by another name, a
  // device or a FIFO that path names is written directly).  0 or the errno.
  int open(const std::string& path);
  // Takes whole rows; writes the buffer out once it is full.  false once a
  // write has failed (error() says why); nothing is written after it.
  bool put(std::string_view rows);
  // Writes out what is held; false once a write has failed.
  bool flush();
  bool has_pending() const { return !buffer_.empty(); }
  int error() const { return error_; }
  // For -o: flushes, syncs and renames the file onto its name; 0 or the errno
  // (the temporary file is then removed).  For standard output: flushes.
  int commit();

 private:
  // Waits until the file can take PIPE_BUF bytes; false once a stop signal
  // has come while it cannot.
  bool room_or_stop() const;

  int fd_ = 1;
  bool may_block_ = false;  // a pipe, a FIFO, a terminal: written whole rows at a time
  std::string path_, temp_;
  std::string buffer_;
  int error_ = 0;
};

}  // namespace batch
