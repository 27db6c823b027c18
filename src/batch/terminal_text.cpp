/*
 * Escapes text in one pass over its bytes: a valid multi-byte UTF-8 sequence is copied whole,
 * while a doubtful byte is escaped alone and the scan resumes at the next one.
 */
#include "batch/terminal_text.h"

#include <cstdio>

#include "batch/utf8.h"

namespace batch {

namespace {

void append_hex(std::string& out, unsigned char c) {
  char esc[8];
  std::snprintf(esc, sizeof esc, "\\x%02X", c);
  out += esc;
}

void append_shown(std::string& out, std::string_view text, bool in_quotes) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t n = utf8_length(text, i);
      // U+009B is the bytes C2 9B: C2 is escaped here, then 9B, which starts no sequence, on the
      // next pass, giving \xC2\x9B.
      const bool c1_control = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
      if (n == 0 || c1_control) {
        append_hex(out, c);
        ++i;
      } else {
        out += text.substr(i, n);
        i += n;
      }
      continue;
    }
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      // Doubled, so that a name holding a backslash and an n differs from one holding a line
      // break.
      out += "\\\\";
    } else if (c == '\'' && in_quotes) {
      out += "\\'";
    } else if (c < 0x20 || c == 0x7F) {
      append_hex(out, c);
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
}

}  // namespace

std::string shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_shown(out, text, false);
  return out;
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  append_shown(out, text, true);
  out += '\'';
  return out;
}

}  // namespace batch
