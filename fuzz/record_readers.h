// Strict readers of the result lines quer4-batch writes, written apart from
// the writer: CSV by RFC 4180 (line feeds end records), TSV with the
// writer's backslash escapes, and JSON by RFC 8259, one value a line.  Each
// returns nothing for a text that is not well formed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

using Records = std::vector<std::vector<std::string>>;

// A cursor walks the text once, one outer pass per record and one inner pass per field. Quoted
// fields may hold commas, line feeds and carriage returns as data. For example, "a""b",c and a
// line feed gives one record of two fields, a"b and c. Empty text gives no records, an empty line
// gives a record of one empty field, and records may differ in their number of fields.
inline std::optional<Records> read_csv(std::string_view text) {
  Records records;
  std::size_t i = 0;
  while (i < text.size()) {
    std::vector<std::string> fields;
    for (;;) {
      std::string field;
      if (i < text.size() && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= text.size()) return std::nullopt;  // an unclosed quote
          // Two quotes in a row stand for one quote of data. The look ahead is bounded, so a quote
          // that is the last byte counts as the closing one.
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          field += text[i++];
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n') {
          if (text[i] == '"' || text[i] == '\r') return std::nullopt;
          field += text[i++];
        }
      }
      fields.push_back(std::move(field));
      if (i >= text.size()) return std::nullopt;  // a record without its line end
      // The increment steps over the separator whichever it is, so the check below has to look
      // back at i - 1. An unquoted field stops only at a comma, a line feed or the end of the
      // text, so that check can fail only after a quoted one.
      if (text[i++] == '\n') break;
      if (text[i - 1] != ',') return std::nullopt;  // text after a closing quote
    }
    records.push_back(std::move(fields));
  }
  return records;
}

inline std::optional<Records> read_tsv(std::string_view text) {
  Records records;
  // There is a current field from the start, and again after each line feed, so fields.back() is
  // valid throughout the loop.
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\n') {
      records.push_back(std::move(fields));
      // The move leaves the vector with unspecified contents; assign puts it back to one empty
      // field for the next record.
      fields.assign(1, std::string());
    } else if (c == '\r') {
      return std::nullopt;
    } else if (c == '\\') {
      // Steps onto the escaped character, and the loop's own increment then steps past it. A
      // backslash at the very end has nothing to escape and is refused.
      if (++i >= text.size()) return std::nullopt;
      switch (text[i]) {
        case 't':
          fields.back() += '\t';
          break;
        case 'n':
          fields.back() += '\n';
          break;
        case 'r':
          fields.back() += '\r';
          break;
        case '\\':
          fields.back() += '\\';
          break;
        case '0':
          fields.back() += '\0';
          break;
        default:
          return std::nullopt;
      }
    } else {
      fields.back() += c;
    }
  }
  // After a final line feed just one empty field is left. Anything more, as from "a" or from a
  // lone tab, is a record that was never ended.
  if (fields.size() != 1 || !fields[0].empty()) return std::nullopt;  // no last line end
  return records;
}

// The length of the UTF-8 character at s[i], or 0 where the bytes are none:
// decoded, and checked for overlong forms, surrogates and range.
inline std::size_t utf8_character_length(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned lead = byte(i);
  std::size_t n = 0;
  std::uint32_t u = 0;
  if (lead < 0x80) {
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    n = 2, u = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3, u = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4, u = lead & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    u = (u << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by n, the smallest code point that needs that many bytes. C0 80 decodes to 0 with n =
  // 2, which is below 0x80, so it is refused as overlong.
  static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (u < smallest[n] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
  return n;
}

// Code point u in UTF-8.
inline void append_utf8(std::string& out, std::uint32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// For an object, keys[k] belongs to items[k], so the two must grow together. Duplicate keys are
// all kept. Numbers stay as text, so reading them rounds nothing.
struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  std::string text;               // a number's own digits, a string's bytes (UTF-8), "true"/"false"
  std::vector<JsonValue> items;   // an array's items, an object's values
  std::vector<std::string> keys;  // an object's keys, in the order written
};

// A recursive descent parser with one shared cursor, i_. A method that returns false may leave the
// cursor moved and its output half filled; nothing backtracks, so the failure must be passed up to
// read(), which drops the value.
class JsonReader {
 public:
  // One JSON value, with nothing but blanks around it.
  static std::optional<JsonValue> read(std::string_view text) {
    JsonReader r(text);
    JsonValue v;
    if (!r.value(v, 0)) return std::nullopt;
    // value() skips blanks only in front of a value, so those behind it are skipped here before
    // checking that nothing is left.
    r.blanks();
    if (r.i_ != text.size()) return std::nullopt;
    return v;
  }

 private:
  explicit JsonReader(std::string_view s) : s_(s) {}

  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool digit() const { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; }
  void blanks() {
    while (at(' ') || at('\t') || at('\n') || at('\r')) ++i_;
  }
  // Moves the cursor only on a full match. It does not look at what follows the word: in "truex"
  // the x is left for the caller to refuse.
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool value(JsonValue& v, int depth) {
    // Bounds the recursion, and so the stack used on deeply nested input. The outermost value has
    // depth 0, so 65 nested arrays are read and a value inside the innermost is refused.
    if (depth > 64) return false;
    blanks();
    if (at('{')) return object(v, depth);
    if (at('[')) return array(v, depth);
    if (at('"')) {
      v.kind = JsonValue::Kind::string;
      return string(v.text);
    }
    // Leaves v untouched, relying on the caller to pass a fresh JsonValue, whose kind is already
    // null.
    if (literal("null")) return true;
    for (const char* word : {"true", "false"}) {
      if (literal(word)) {
        v.kind = JsonValue::Kind::boolean;
        v.text = word;
        return true;
      }
    }
    // Whatever is left must be a number; number() also refuses the end of the text and stray
    // characters.
    v.kind = JsonValue::Kind::number;
    return number(v.text);
  }

  bool object(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::object;
    ++i_;
    blanks();
    // The empty object is settled before the loop, so that inside it a key is required after each
    // comma and {"a":1,} is refused.
    if (at('}')) return ++i_, true;
    for (;;) {
      blanks();
      std::string key;
      if (!at('"') || !string(key)) return false;
      blanks();
      if (!at(':')) return false;
      ++i_;
      JsonValue member;
      if (!value(member, depth + 1)) return false;
      v.keys.push_back(std::move(key));
      v.items.push_back(std::move(member));
      blanks();
      if (at('}')) return ++i_, true;
      if (!at(',')) return false;
      ++i_;
    }
  }

  bool array(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::array;
    ++i_;
    blanks();
    if (at(']')) return ++i_, true;
    for (;;) {
      JsonValue item;
      if (!value(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
      blanks();
      if (at(']')) return ++i_, true;
      if (!at(',')) return false;
      ++i_;
    }
  }

  bool number(std::string& out) {
    const std::size_t start = i_;
    if (at('-')) ++i_;
    // A leading zero stands alone: for 01 only the 0 is taken, and the 1 left over makes the
    // caller fail.
    if (at('0')) {
      ++i_;
    } else if (digit()) {
      while (digit()) ++i_;
    } else {
      return false;
    }
    if (at('.')) {
      ++i_;
      if (!digit()) return false;
      while (digit()) ++i_;
    }
    if (at('e') || at('E')) {
      ++i_;
      if (at('+') || at('-')) ++i_;
      if (!digit()) return false;
      while (digit()) ++i_;
    }
    out = std::string(s_.substr(start, i_ - start));
    return true;
  }

  bool hex4(std::uint32_t& u) {
    // Checked once for all four digits, so the reads in the loop need no test of their own.
    if (i_ + 4 > s_.size()) return false;
    u = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      u <<= 4;
      if (c >= '0' && c <= '9') {
        u |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        u |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        u |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  bool utf8_character(std::string& out) {
    const std::size_t n = utf8_character_length(s_, i_);
    if (n == 0) return false;
    out += s_.substr(i_, n);
    i_ += n;
    return true;
  }

  bool string(std::string& out) {
    ++i_;  // the opening quote
    for (;;) {
      if (i_ >= s_.size()) return false;
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') return ++i_, true;
      // Must come before utf8_character(), which accepts control characters as ordinary one-byte
      // characters.
      if (c < 0x20) return false;
      if (c != '\\') {
        if (!utf8_character(out)) return false;
        continue;
      }
      if (++i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t u = 0;
          if (!hex4(u)) return false;
          if (u >= 0xD800 && u <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
          } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
          }
          append_utf8(out, u);
          break;
        }
        default:
          return false;
      }
    }
  }

  // A view of the caller's text, which must outlive the reader; parsed values hold copies and do
  // not depend on it.
  std::string_view s_;
  // Never exceeds s_.size(), which keeps the substr() calls from throwing.
  std::size_t i_ = 0;
};

}  // namespace fuzz
