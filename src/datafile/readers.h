// The two readings of a file's bytes that parse_samples chooses between.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "datafile/data_file.h"

namespace datafile::detail {

// parse_samples with the working storage of quer4's reading given.
bool parse_samples(std::string_view bytes, const ReadOptions& options, Samples& samples,
                   std::vector<float>& scratch, ReadError& error);

// By quer4's rules: one list-directed read of two reals a sample.  false,
// with error set as quer4 reports it, when a value is refused.
bool read_as_quer4(std::string_view bytes, long max_samples, Samples& samples,
                   std::vector<float>& scratch, ReadError& error);

// As a table of fields: comments, a header, delimiters, columns, rows left
// out.  false, with error set, when a value is refused; own_forms is set
// when the file uses a form quer4 does not read (a comment, a header, a
// semicolon) or the options choose the columns or the delimiter.
bool read_table(std::string_view bytes, const ReadOptions& options, Samples& samples,
                ReadError& error, bool& own_forms);

// True for a line such as "3,5 4,2": no decimal point, at least two fields
// separated by blanks, each a number when its comma is read as a point, and
// at least one comma among them.
bool looks_like_decimal_commas(std::string_view line);

// True for a field such as "3,5" or "-2,25e3".
bool has_decimal_comma(std::string_view field);

// The same as looks_like_decimal_commas for every line of the text that holds anything but blanks.
bool written_with_decimal_commas(std::string_view bytes, long& first_line);

// The first blank-separated field of the 1-based line of the text.
std::string first_field(std::string_view bytes, long line);

// Text of a file or of an option as a message shows it: a control character
// (which could move the terminal's cursor or end the message's line) as \xHH.
std::string printable(std::string_view s);

}  // namespace datafile::detail
