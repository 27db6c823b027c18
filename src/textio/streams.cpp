/*
 * Moves bytes between POSIX descriptors and the units, and cuts input into characters and line
 * ends. On input, get and peek draw on next_char, which applies the line rules to bytes that
 * fetch_byte takes from a buffer refilled from the stream. On output, WriteBuffer gathers small
 * pieces into whole-buffer writes; a last partial one leaves only through flush.
 */
#include "textio/streams.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

long FdStream::read(char* buf, long cap) {
  for (;;) {
    const ssize_t n = ::read(fd_, buf, static_cast<std::size_t>(cap));
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

bool FdStream::write(const char* data, long len) {
  while (len > 0) {
    const ssize_t n = ::write(fd_, data, static_cast<std::size_t>(len));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    len -= n;
  }
  return true;
}

bool FdStream::close() {
  bool ok = true;
  if (owned_ && fd_ >= 0) ok = ::close(fd_) == 0;
  fd_ = -1;
  owned_ = false;
  return ok;
}

bool WriteBuffer::put(const char* data, long len) {
  while (len > 0) {
    const long n = std::min(len, CAPACITY - length_);
    std::memcpy(buf_ + length_, data, static_cast<std::size_t>(n));
    length_ += n;
    data += n;
    len -= n;
    if (length_ == CAPACITY && !flush()) return false;
  }
  return true;
}

bool WriteBuffer::flush() {
  const long n = length_;
  // The length is cleared before the write, so a failed flush drops its bytes and a later one does
  // not send them again.
  length_ = 0;
  return n == 0 || stream_->write(buf_, n);
}

void LineReader::reset(Stream* stream, int max_line, bool stop_at_26) {
  stream_ = stream;
  max_line_ = max_line;
  stop_at_26_ = stop_at_26;
  ended_ = mid_line_ = has_lookahead_ = false;
  line_length_ = 0;
  status_ = Status::ok;
  pos_ = len_ = 0;
}

int LineReader::fetch_byte() {
  if (pos_ == len_) {
    if (stream_ == nullptr) return -1;
    const long n = stream_->read(buf_, sizeof buf_);
    if (n <= 0) {
      if (n < 0) status_ = Status::failed;
      return -1;
    }
    pos_ = 0;
    len_ = n;
  }
  return static_cast<unsigned char>(buf_[pos_++]);
}

int LineReader::peek_byte() {
  const int c = fetch_byte();
  // Stepping back works even after a refill, since fetch_byte has then just moved pos_ from 0 to
  // 1.
  if (c >= 0) --pos_;
  return c;
}

int LineReader::next_char() {
  if (ended_) return FILE_END;
  const int c = fetch_byte();
  if (c < 0 || (c == 26 && stop_at_26_)) {
    ended_ = true;
    // A failed read gives no closing line end, so a line cut off by the failure is not taken for a
    // complete one.
    if (c < 0 && status_ != Status::ok) return FILE_END;
    if (mid_line_) {
      mid_line_ = false;
      return LINE_END;
    }
    return FILE_END;
  }
  if (c == '\n' || (c == '\r' && peek_byte() == '\n')) {
    if (c == '\r') fetch_byte();
    mid_line_ = false;
    line_length_ = 0;
    return LINE_END;
  }
  mid_line_ = true;
  // With a limit of 80, the 81st character is withheld and ends the input until the next reset.
  if (max_line_ > 0 && ++line_length_ > max_line_) {
    status_ = Status::line_too_long;
    ended_ = true;
    return FILE_END;
  }
  return c;
}

int LineReader::get() {
  if (has_lookahead_) {
    has_lookahead_ = false;
    return lookahead_;
  }
  return next_char();
}

int LineReader::peek() {
  if (!has_lookahead_) {
    lookahead_ = next_char();
    has_lookahead_ = true;
  }
  return lookahead_;
}

void LineReader::skip_line() {
  for (int c = get(); c != LINE_END && c != FILE_END; c = get()) {
  }
}
