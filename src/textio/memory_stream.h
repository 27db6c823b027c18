// A stream that reads from a fixed text and collects what is written: the
// console and files of in-process tests.  Header-only, so the program
// itself does not carry it.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "textio/streams.h"

class MemoryStream final : public Stream {
 public:
  explicit MemoryStream(std::string_view input = {}) : input_(input) {}
  long read(char* buf, long cap) override {
    const std::size_t n = std::min(static_cast<std::size_t>(cap), input_.size() - pos_);
    std::memcpy(buf, input_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  bool write(const char* data, long len) override {
    output_.append(data, static_cast<std::size_t>(len));
    return true;
  }
  bool close() override { return true; }
  const std::string& written() const { return output_; }

 private:
  std::string input_;
  std::size_t pos_ = 0;
  std::string output_;
};
