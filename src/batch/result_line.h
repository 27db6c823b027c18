// The result lines of quer4-batch: one per data file, in CSV (with a
// header), TSV (with a header) or JSON Lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace batch {

enum class Format { csv, tsv, jsonl };

// The shortest decimal text that reads back as the same value.
std::string shortest_digits(float value);
std::string shortest_digits(double value);

// One line's fields as text.  Empty numeric fields are empty in CSV and TSV
// and null in JSON.
struct Row {
  std::string file;
  std::string status;  // "ok" or the kind of failure
  int code = 0;
  std::string message;
  int samples_given = -1;  // -1: empty
  int samples_used = -1;
  int grid = -1;
  std::string extremum;  // "min", "max" ("faintest", "brightest" for magnitudes) or empty
  std::string to;        // shortest digits, or empty
  std::string e_to;
  std::string timing_error;
  std::string k;
  std::uint32_t warnings = 0;  // flags of quer4::Warning and batch::rows_dropped
  std::string method;          // "nets" or "fit": how To was found; empty without a result
  std::string model;           // the fitted model, e.g. "trapezoid" or "trapezoid+slope"; or empty
  // Not a column: the signal file, whole under the temporary name
  // signal_temp until the row is written.
  std::string signal_temp, signal_file;
};

// The header line (none for JSON Lines), with its line end.
std::string header_line(Format format);
// Appends the row and its line end ("\n").
void append_row(std::string& out, const Row& row, Format format);

}  // namespace batch
