// Helpers shared by the fuzz targets: run ends that unwind, a private
// temporary directory, and the check of an error report's layout.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

#include "textio/run_end.h"

namespace fuzz {

// Thrown by the installed process end instead of exiting.
struct RunEnded {
  int status;
};

inline void install_throwing_end() {
  set_process_end([](int status) { throw RunEnded{status}; });
}

// A failed invariant: the input is printed by libFuzzer as a finding.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "INVARIANT FAILED: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

inline void require(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

// A directory of this process's own under $TMPDIR (or /tmp), removed at exit.
inline const std::string& temp_dir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/q4fuzz.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed", pattern);
    static std::string made;
    made = pattern;
    std::atexit([] {
      for (const char* f : {"/data.txt", "/out.txt", "/rec.txt"}) std::remove((made + f).c_str());
      std::remove(made.c_str());
    });
    return pattern;
  }();
  return dir;
}

// The name the program is to be given for a path: '/' is refused in file
// names, '\' is the directory separator.
inline std::string program_name(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

inline std::string read_file(const std::string& path, bool* exists = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (exists != nullptr) *exists = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fail("cannot write the input file", path);
  if (size > 0 && std::fwrite(data, 1, size, f) != size) fail("short write", path);
  std::fclose(f);
}

inline std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string_view::npos; p = text.find(what, p + 1)) {
    ++n;
  }
  return n;
}

constexpr std::string_view kLocation = "\nPC = 0000: 0000; SS = 0000, FP = 0000, SP = 0000\n";

// Checks that the screen ends with exactly one error report, holding one of
// the allowed codes, laid out as the program lays it out; returns the code.
// An input or output error names its unit and carries the status of its
// words; the run's own reports (codes 2001 to 2005) carry no status.
inline int check_error_report(std::string_view screen, std::initializer_list<int> allowed) {
  require(count_of(screen, "? Error:") == 1, "not exactly one error report", screen);
  const std::size_t start = screen.find("\n? Error: ");
  require(start != std::string_view::npos, "the report does not start on a line of its own",
          screen);
  const std::string_view report = screen.substr(start);
  require(report.size() > kLocation.size() &&
              report.substr(report.size() - kLocation.size()) == kLocation,
          "the report does not end with the location line", report);
  const std::size_t code_at = report.find("\n  Error Code");
  require(code_at != std::string_view::npos, "no code line", report);
  const std::string message(report.substr(10, code_at - 10));
  const std::string code_line(
      report.substr(code_at + 1, report.size() - kLocation.size() - code_at - 1));
  int code = 0;
  char rest[64] = {};
  const int got = std::sscanf(code_line.c_str(), "  Error Code%5d%63[^\n]", &code, rest);
  require(got >= 1, "unreadable code line", code_line);
  bool listed = false;
  for (const int c : allowed) listed = listed || c == code;
  require(listed, "a code this input cannot give", report);
  if (code >= 2001) {
    require(got == 1, "a run report with a status", report);
    char expect[32];
    std::snprintf(expect, sizeof expect, "  Error Code%5d", code);
    require(code_line == expect, "malformed code line", report);
    return code;
  }
  // An input or output error: "<words> error in file <name>", status = row.
  const std::size_t in_file = message.find(" error in file ");
  require(in_file != std::string::npos, "an input or output error without its unit", report);
  const std::string words = message.substr(0, in_file);
  int status = 0;
  for (int row = 1; row <= 18; ++row) {
    if (error_words(static_cast<ErrorKind>(row)) == words) status = row;
  }
  require(status != 0, "unknown words", report);
  // The words each code goes with.
  struct CodeWords {
    int code;
    ErrorKind kind;
  };
  static constexpr CodeWords kCodeWords[] = {
      {1027, ErrorKind::file_name},      {1032, ErrorKind::file_not_found},
      {1033, ErrorKind::file_not_found}, {1034, ErrorKind::file_system},
      {1035, ErrorKind::protected_file}, {1039, ErrorKind::device_full},
      {1040, ErrorKind::file_system},    {1062, ErrorKind::file_in_use},
      {1236, ErrorKind::data_format},    {1273, ErrorKind::data_format},
      {1281, ErrorKind::list_directed},  {1282, ErrorKind::list_directed},
      {1298, ErrorKind::operation},
  };
  for (const CodeWords& cw : kCodeWords) {
    if (cw.code == code)
      require(static_cast<int>(cw.kind) == status, "words of another code", report);
  }
  char expect[64];
  std::snprintf(expect, sizeof expect, "  Error Code%5d, Status  %04X", code,
                static_cast<unsigned>(status));
  require(code_line == expect, "code line does not match the words", report);
  return code;
}

}  // namespace fuzz
