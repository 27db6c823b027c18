// The reader of users' data files, shared by quer4-batch and the Python
// module: comment lines, a header naming the columns, blank, comma or
// semicolon separated fields, columns picked by number or name, and rows
// with a missing or non-finite value left out and counted.  A file that the
// program quer4 reads gives exactly quer4's samples, its legacy forms (repeat
// counts, nulls, a value on the next line) included, with one exception: a
// file written with decimal commas ("3,5 4,2" on every line) is refused
// rather than read as four numbers.
//
//   datafile::Reader reader;                 // one per thread, reused
//   datafile::Samples s;
//   datafile::ReadError e;
//   if (!reader.read("dip.csv", {}, s, e)) report(e.message);
//
// Times come back in double precision, values and errors in single.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/file_source.h"
#include "textio/run_end.h"

namespace datafile {

enum class Delimiter { automatic, blanks, comma, semicolon };

// One column of a file: its 1-based number, or the name its header gives it.
struct Column {
  int number = 0;  // 0 when named
  std::string name;
};

// The time, value and optional error columns ("T,Y[,E]").
struct Columns {
  Column time{1, {}};
  Column value{2, {}};
  std::optional<Column> error;
};

// Parses "T,Y" or "T,Y,E", each a 1-based number or a header name; false,
// with the reason in error, when the text is not such a list.
bool parse_columns(std::string_view text, Columns& columns, std::string& error);
// Parses "auto", "blank", "comma" or "semicolon" (also " ", ",", ";", "tab").
bool parse_delimiter(std::string_view text, Delimiter& delimiter);

struct ReadOptions {
  Delimiter delimiter = Delimiter::automatic;
  // None: the time and the value are the first two columns, and a file
  // without any of the reader's own forms is read by quer4's rules.
  std::optional<Columns> columns;
  // 0: every sample; else only the first max_samples are stored, and the
  // rest are counted in rows_given.
  long max_samples = 0;
};

struct Samples {
  std::vector<double> times;
  std::vector<float> values;
  std::vector<float> errors;    // empty unless an error column was asked for
  long rows_given = 0;          // samples the file holds: those stored and those beyond max_samples
  long rows_dropped = 0;        // rows left out: an empty field or a non-finite value
  long first_dropped_line = 0;  // the 1-based line of the first of them, else 0
};

// The warning of a file with rows left out, as the batch program names it.
inline constexpr const char* rows_dropped_name = "rows_dropped";
inline constexpr const char* rows_dropped_advice =
    "rows with an empty field or a non-finite value were left out";

struct ReadError {
  ErrorKind kind = ErrorKind::data_format;  // as quer4 would report it
  int code = 0;                             // 1236, 1281, 1032, ...
  long line = 0;                            // 1-based line of a refused value, else 0
  int field = 0;                            // 1-based field of a refused value, else 0
  // "Data format error in line 3, field 2 (flux): \"3,5\" has a decimal
  // comma ..." or "File not found error opening the file"; the caller adds
  // the file's name.
  std::string message;
};

// The status column's word for an error kind: "data_format", "file_not_found".
std::string status_name(ErrorKind kind);

// Parses the bytes of a whole file; false, with error set, when it is
// refused.  samples is overwritten (its storage reused).
bool parse_samples(std::string_view bytes, const ReadOptions& options, Samples& samples,
                   ReadError& error);

// Reads files through a FileSource into one buffer that it reuses, so that
// reading many files needs no more memory than the largest of them (and a
// buffer beyond keep_bytes is given back after its file).  Not for use by
// two threads at once; give each thread its own Reader.
class Reader {
 public:
  static constexpr std::size_t keep_bytes = std::size_t{1} << 22;

  Reader() : Reader(disk_files()) {}
  explicit Reader(FileSource& files) : files_(files) {}

  // Reads the file ("-": standard input); false, with error set, when it
  // cannot be opened or read or is refused.
  bool read(const std::string& path, const ReadOptions& options, Samples& samples,
            ReadError& error);

 private:
  FileSource& files_;
  std::string buffer_;
  std::vector<float> scratch_;
};

}  // namespace datafile
