// List-directed input over a caller-owned LineReader, with its failure
// returned as a value.  A ListReader holds no state but its own, so any
// number of them can read their streams at once, one thread each.
#pragma once

#include "textio/run_end.h"
#include "textio/streams.h"

// How one list-directed read ended.
struct ListReadResult {
  enum class End { complete, end_of_file, failed };
  End end = End::complete;
  ErrorKind kind{};  // when failed: the kind and code of the error report
  int code = 0;
  long line = 0;  // when failed: the 1-based line where it was met
};

class ListReader {
 public:
  // The longest line a reader of whole lines holds.
  static constexpr int HELD_LINE_LIMIT = 256;

  // whole_lines: every line is read to its end before any of it is judged,
  // so that a line beyond the LineReader's limit, or beyond HELD_LINE_LIMIT,
  // fails as such ("Data format", 1273) whatever it holds: the console's rule.  Otherwise each
  // character is judged as it comes, and a refused value is the last one read.
  explicit ListReader(LineReader& lines, bool whole_lines = false)
      : lines_(lines), whole_lines_(whole_lines) {}

  // One list-directed read into items[0] .. items[n - 1]: values found by
  // separators, over as many lines as it takes; the rest of the last line is
  // skipped.  A null or a slash leaves its items unchanged.  At the end of
  // the file the items read so far keep their new values.
  ListReadResult read(float* const* items, int n);
  // As read(), and each value stored into items[i] is also stored, before its
  // rounding to single precision, into *exact[i] (unless exact[i] is null).
  ListReadResult read(float* const* items, int n, double* const* exact);

  // The 1-based number of the line the next character comes from.
  long line() const { return line_; }

 private:
  int get();
  int peek();
  void hold_line();
  bool short_value(double& value);
  bool read_token(int c, float* const* items, double* const* exact, int n, int& next,
                  ListReadResult& r);
  bool stream_failed(ListReadResult& r) const;
  bool fail(ListReadResult& r, ErrorKind kind, int code) const;

  LineReader& lines_;
  const bool whole_lines_;
  long line_ = 1;
  // The line held by a reader of whole lines: its characters, then its end.
  bool holding_ = false;
  bool held_overlong_ = false;
  int held_length_ = 0;
  int held_next_ = 0;
  int held_end_ = LineReader::LINE_END;
  char held_[HELD_LINE_LIMIT];
};
