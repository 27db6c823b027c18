// A data file read exactly as the program quer4 reads it, through its own
// list-directed input, over the bytes in memory.
#include <algorithm>
#include <cstring>

#include "datafile/readers.h"
#include "textio/sample_reader.h"
#include "textio/streams.h"

namespace datafile::detail {

namespace {

// The bytes of a file as a stream, without a copy.
class ByteStream final : public Stream {
 public:
  explicit ByteStream(std::string_view bytes) : bytes_(bytes) {}
  long read(char* buf, long cap) override {
    const std::size_t n = std::min(static_cast<std::size_t>(cap), bytes_.size() - pos_);
    std::memcpy(buf, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  bool write(const char*, long) override { return false; }
  bool close() override { return true; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// How many samples are counted at most, to tell how many were given.
constexpr int count_limit = 1 << 30;

// The lines that hold a byte other than a blank, a tab or a carriage return.
long lines_not_blank(std::string_view bytes) {
  long lines = 0;
  bool filled = false;
  for (const char c : bytes) {
    if (c == '\n') {
      lines += filled ? 1 : 0;
      filled = false;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      filled = true;
    }
  }
  return lines + (filled ? 1 : 0);
}

}  // namespace

bool read_as_quer4(std::string_view bytes, long max_samples, Samples& samples,
                   std::vector<float>& scratch, ReadError& error) {
  // Every read starts on a fresh line that holds a value, so no file holds
  // more samples than lines with anything but blanks (a file of blank lines
  // needs no room).
  const long lines = lines_not_blank(bytes);
  const long capacity =
      std::min<long>(max_samples > 0 ? std::min(max_samples, lines) : lines, count_limit);
  const auto n = static_cast<std::size_t>(capacity);
  // Zero where a null or a slash leaves an item unread, as in quer4.
  scratch.assign(n, 0.0f);
  samples.times.assign(n, 0.0);
  samples.values.assign(n, 0.0f);
  samples.errors.clear();
  samples.rows_dropped = 0;
  samples.first_dropped_line = 0;
  ByteStream stream(bytes);
  const SampleReadOutcome read =
      read_samples(stream, scratch.data(), samples.times.data(), samples.values.data(),
                   static_cast<int>(capacity), count_limit);
  if (read.failed) {
    error = {read.kind, read.code, read.line, 0,
             std::string(error_words(read.kind)) + " error " +
                 (read.line > 0 ? "in line " + std::to_string(read.line) : "reading the file")};
    return false;
  }
  samples.times.resize(static_cast<std::size_t>(read.n_stored));
  samples.values.resize(static_cast<std::size_t>(read.n_stored));
  samples.rows_given = read.n_given;
  return true;
}

}  // namespace datafile::detail
