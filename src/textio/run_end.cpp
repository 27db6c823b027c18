#include "textio/run_end.h"

#include <cstdio>
#include <cstdlib>

#include "textio/units.h"

namespace {

void exit_process(int status) { std::exit(status); }
ProcessEnd process_end = exit_process;

[[noreturn]] void end_process(int status) {
  process_end(status);
  std::abort();  // an installed end must not return
}

constexpr std::string_view kWords[] = {
    "Hard data",      "Device name",   "Operation",     "File system",    "Device offline",
    "Lost file",      "File name",     "Device full",   "Unknown device", "File not found",
    "Protected file", "File in use",   "File not open", "Data format",    "Line too long",
    "Locking",        "List directed", "Blocking",
};

// Writes straight to the screen; a screen that fails cannot be told of it.
void raw_write(std::string_view text) {
  console().out->write(text.data(), static_cast<long>(text.size()));
}

bool reporting = false;

}  // namespace

std::string_view error_words(ErrorKind kind) { return kWords[static_cast<int>(kind) - 1]; }

void set_process_end(ProcessEnd end) { process_end = end != nullptr ? end : exit_process; }

void report_run_error(std::initializer_list<std::string_view> message, int code, int status) {
  Console& con = console();
  if (reporting) end_process(1);  // a failure while reporting: the report is lost anyway
  // A write that failed while its records were kept is the failure that
  // came first: it is reported instead.
  write_kept_records();
  reporting = true;
  // What the run showed before the failure goes out first.
  raw_write(std::string_view(con.pending, static_cast<std::size_t>(con.pending_length)));
  con.pending_length = 0;
  raw_write("\n? Error: ");
  for (const std::string_view part : message) raw_write(part);
  char line[64];
  int len = std::snprintf(line, sizeof line, "\n  Error Code%5d", code);
  if (status != 0) {
    len += std::snprintf(line + len, sizeof line - static_cast<std::size_t>(len), ", Status  %04X",
                         static_cast<unsigned>(status));
  }
  raw_write(std::string_view(line, static_cast<std::size_t>(len)));
  raw_write("\nPC = 0000: 0000; SS = 0000, FP = 0000, SP = 0000\n");
  con.line_open = false;
  close_all_units(true);
  reporting = false;
  end_process(1);
}

void report_io_error(ErrorKind kind, int code, std::string_view unit_name) {
  report_run_error({error_words(kind), " error in file ", unit_name}, code, static_cast<int>(kind));
}

void stop_run(std::string_view message) {
  Console& con = console();
  if (con.line_open) console_write("\n");
  console_write(message);
  console_write("\n");
  con.line_open = false;
  console_flush();
  close_all_units(false);
  end_process(0);
}
