// The two ends of a run: the error report and the stop message.
#pragma once

#include <initializer_list>
#include <string_view>

// The kinds of input and output error; the status in the report is the row number.
enum class ErrorKind {
  hard_data = 1,
  device_name,
  operation,
  file_system,
  device_offline,
  lost_file,
  file_name,
  device_full,
  unknown_device,
  file_not_found,
  protected_file,
  file_in_use,
  file_not_open,
  data_format,
  line_too_long,
  locking,
  list_directed,
  blocking,
};

std::string_view error_words(ErrorKind kind);

// Codes of the input and output errors.
namespace error_code {
inline constexpr int file_name_refused = 1027;
inline constexpr int old_file_missing = 1032;
inline constexpr int directory_missing = 1033;
inline constexpr int too_many_files = 1034;
inline constexpr int protected_file = 1035;
inline constexpr int device_full = 1039;
inline constexpr int other_system_failure = 1040;
inline constexpr int file_in_use = 1062;
inline constexpr int locked_by_another_process = 1063;
inline constexpr int not_a_number = 1236;
inline constexpr int console_line_too_long = 1273;
inline constexpr int quoted_text = 1281;
inline constexpr int bad_repeat_count = 1282;
inline constexpr int end_of_file = 1298;
}  // namespace error_code

// The error report: a line end, "? Error: " and the message (the parts
// joined), the code (with ", Status" when status is not 0) and the location
// line; the connected files are closed and the process ends with status 1.
[[noreturn]] void report_run_error(std::initializer_list<std::string_view> message, int code,
                                   int status);

// The report of an input or output error on the unit named unit_name.
[[noreturn]] void report_io_error(ErrorKind kind, int code, std::string_view unit_name);

// The normal end: the message on a line of its own, the files closed, status 0.
[[noreturn]] void stop_run(std::string_view message);

// How the process ends (std::exit by default).  In-process tests install a
// function that unwinds instead; it must not return.
using ProcessEnd = void (*)(int status);
void set_process_end(ProcessEnd end);
