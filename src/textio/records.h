// Records: list-directed output and input, prompts and text answers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

inline constexpr int RECORD_WIDTH = 80;
inline constexpr int CONSOLE_UNIT = 0;  // the console, which needs no connection

// One item of a list-directed output record.
struct Item {
  enum class Kind { text, integer, real };
  Item(std::string_view t) : kind(Kind::text), text(t) {}
  Item(const char* t) : kind(Kind::text), text(t) {}
  Item(std::int32_t i) : kind(Kind::integer), integer(i) {}
  Item(float r) : kind(Kind::real), real(r) {}
  Kind kind;
  std::string_view text;
  std::int32_t integer = 0;
  float real = 0.0f;
};

void list_write(int unit, std::initializer_list<Item> items);

// Reads reals into the items in order.  Returns false when the end of the
// file was met and at_end_exit is set; without it the end is an error.
bool list_read(int unit, std::initializer_list<float*> items, bool at_end_exit);

void write_prompt(std::string_view text);

// One console line into text (size characters, padded with blanks).
void read_text(char* text, int size);

// One console line, up to its line end; false at the end of the input.
// The line's first cap characters go to text; returns their count in length.
bool read_console_line(char* text, int cap, int& length);
