// Units: the console and the files connected to unit numbers.
#pragma once

#include <sys/types.h>

#include <string_view>

#include "textio/streams.h"

// console: USER, CON (keyboard and screen); printer: PRN, LPT1, LINE (the
// screen, nothing to read); error_output: ERR (standard error, nothing to read).
enum class UnitKind { disk, console, printer, error_output };
enum class OpenStatus { old_file, new_file };

inline constexpr int MAX_NAME_LENGTH = 4096;

struct TextUnit {
  int number = 0;
  bool connected = false;
  UnitKind kind = UnitKind::disk;
  char name[MAX_NAME_LENGTH + 1] = {};  // as typed, trailing blanks removed
  bool reading = false;                 // opened as an existing file, to be read
  FdStream file;
  LineReader reader;  // disk files only
  dev_t device = 0;
  ino_t inode = 0;
  std::string_view unit_name() const { return name; }
};

// The console: standard input and output, or streams set by tests.
struct Console {
  Stream* in = nullptr;
  Stream* out = nullptr;
  LineReader reader;
  bool line_open = false;  // the cursor is not at the start of a line
  char pending[4096];      // output not yet handed to the stream
  int pending_length = 0;
};

inline constexpr int CONSOLE_LINE_LIMIT = 131;
inline constexpr int NAME_LIST_LIMIT = 80;

Console& console();
// Makes the process safe to run: each of the descriptors 0, 1 and 2 that is
// closed is opened on the null device (else the next file opened would take
// its place), and a write to a closed pipe or beyond the file size limit
// fails, to be reported, instead of killing the process.
void prepare_process();
// Connects the console to standard input and output, with no unit connected.
void reset_units();
// Connects the console to the given streams (tests).
void use_console_streams(Stream* in, Stream* out);
// The command-line arguments that blank file names are taken from.
void set_command_line(int argc, const char* const* argv);

// The console is flushed first, so that all it was given is shown before an
// open or a read of the file can take time.
void open_unit(int unit, std::string_view name, OpenStatus status);
void close_unit(int unit);
// Closes every connected unit; reports a failure unless quietly.
void close_all_units(bool quietly);
// The connected unit, or nullptr.
TextUnit* find_unit(int unit);

// Bytes for a disk file.  They are kept and written a buffer at a time, but
// never past anything else the run shows or does: before the records of
// another unit, any console or device output, a console read, an open, a
// close, the error report and the stop, so that a failing write is reported
// where it would have been reported had it been made at once.
void write_disk_record(TextUnit& unit, const char* data, int length);
// Writes the records kept for a disk file; a failure is "Device full".
void write_kept_records();

// Console output, kept until the next read or flush.
void console_write(std::string_view text);
void console_flush();
// The error output device's own line state.
bool& error_output_line_open();
Stream& error_output();
