// The byte streams behind the units: a small interface and its POSIX file
// descriptor implementation (an in-memory one for tests is in memory_stream.h).
#pragma once

#include <string_view>

class Stream {
 public:
  // Bytes read into buf (at most cap); 0 at the end; -1 on failure.
  virtual long read(char* buf, long cap) = 0;
  // false when not every byte could be written.
  virtual bool write(const char* data, long len) = 0;
  // Ends the connection; false when that failed.
  virtual bool close() = 0;

 protected:
  ~Stream() = default;
};

// A POSIX file descriptor; closes it only when it owns it.
class FdStream final : public Stream {
 public:
  void attach(int fd, bool owned) { fd_ = fd, owned_ = owned; }
  int fd() const { return fd_; }
  long read(char* buf, long cap) override;
  bool write(const char* data, long len) override;
  bool close() override;

 private:
  int fd_ = -1;
  bool owned_ = false;
};

// Bytes for a stream, handed to it a whole buffer at a time.  A failing
// write leaves the stream with what it took; the rest is dropped.
class WriteBuffer {
 public:
  static constexpr long CAPACITY = 4096;
  void reset(Stream* stream) { stream_ = stream, length_ = 0; }
  // false when a write of a full buffer failed.
  bool put(const char* data, long len);
  // Writes what is held; false when that failed.  Empty afterwards.
  bool flush();
  bool empty() const { return length_ == 0; }

 private:
  Stream* stream_ = nullptr;
  long length_ = 0;
  char buf_[CAPACITY];
};

// Serves the characters of a text stream one at a time: bytes, line ends and
// the end of the file.  A carriage return just before a line feed belongs to
// the line end; a last line without a line end is still a line.  In a disk
// file a byte 26 ends its line and the file.
class LineReader {
 public:
  static constexpr int LINE_END = -2;
  static constexpr int FILE_END = -1;
  enum class Status { ok, failed, line_too_long };

  // max_line: longest line accepted (0: no limit); stop_at_26: disk-file rule.
  void reset(Stream* stream, int max_line, bool stop_at_26);
  // The next character (0..255), LINE_END or FILE_END; FILE_END also on a
  // failure, which status() then tells.
  int get();
  int peek();
  // Consumes the rest of the current line, its line end included.
  void skip_line();
  // For readers that scan ahead: the bytes that get() would go on to serve,
  // as far as they are buffered and within the line-length limit (empty
  // after a peek() or at the end).  They may hold line ends and bytes 26;
  // consume(n) passes over n of them, which must be ordinary characters.
  std::string_view buffered() const {
    if (has_lookahead_ || ended_) return {};
    long n = len_ - pos_;
    if (max_line_ > 0 && n > max_line_ - line_length_) n = max_line_ - line_length_;
    return {buf_ + pos_, static_cast<std::size_t>(n)};
  }
  void consume(long n) {
    pos_ += n;
    if (max_line_ > 0) line_length_ += static_cast<int>(n);
    if (n > 0) mid_line_ = true;
  }
  Status status() const { return status_; }

 private:
  int fetch_byte();  // -1 at the end or on failure
  int peek_byte();
  int next_char();

  Stream* stream_ = nullptr;
  int max_line_ = 0;
  bool stop_at_26_ = false;
  bool ended_ = false;
  bool mid_line_ = false;
  int line_length_ = 0;
  int lookahead_ = 0;
  bool has_lookahead_ = false;
  Status status_ = Status::ok;
  char buf_[4096];
  long pos_ = 0;
  long len_ = 0;
};
