#include "textio/units.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "textio/records.h"
#include "textio/run_end.h"

namespace {

constexpr int kUnitSlots = 4;  // the run connects at most two files at a time

FdStream standard_input;
FdStream standard_output;
FdStream standard_error;
Console the_console;
bool error_line_open = false;
TextUnit slots[kUnitSlots];
// The records not yet written, of one unit at a time.
TextUnit* unit_with_kept_records = nullptr;
WriteBuffer kept_records;

// The list of names that blank file names are taken from.
struct NameList {
  const char* const* argv = nullptr;
  int argc = 0;
  bool filled = false;     // filled from the command line at the first blank name
  bool from_args = false;  // entries come from argv, else from typed
  int arg = 0;             // position in argv
  int pos = 0;             // position in argv[arg] or in typed
  char typed[NAME_LIST_LIMIT + 1] = {};
  int typed_length = 0;
} names;

bool separates_names(char c) { return c == ' ' || c == ','; }

// The next run of characters other than blanks and commas in text from pos.
bool next_entry_in(const char* text, int length, int& pos, std::string_view& entry) {
  while (pos < length && separates_names(text[pos])) ++pos;
  if (pos == length) return false;
  const int start = pos;
  while (pos < length && !separates_names(text[pos])) ++pos;
  entry = std::string_view(text + start, static_cast<std::size_t>(pos - start));
  return true;
}

bool next_listed_entry(std::string_view& entry) {
  if (names.from_args) {
    for (; names.arg < names.argc; ++names.arg, names.pos = 0) {
      const char* a = names.argv[names.arg];
      if (next_entry_in(a, static_cast<int>(std::strlen(a)), names.pos, entry)) return true;
    }
    return false;
  }
  return next_entry_in(names.typed, names.typed_length, names.pos, entry);
}

// A blank name is replaced by the next entry of the list, asked for at the
// console whenever the list has none left.
std::string_view next_listed_name(int unit) {
  if (!names.filled) {
    names.filled = true;
    names.from_args = true;
    names.arg = 1;
    names.pos = 0;
  }
  std::string_view entry;
  while (!next_listed_entry(entry)) {
    Console& con = console();
    if (con.line_open) console_write("\n");
    console_write("File name missing or blank - Please enter name\n");
    con.line_open = false;
    char prompt[32];
    const int len = std::snprintf(prompt, sizeof prompt, "UNIT %d? ", unit);
    write_prompt(std::string_view(prompt, static_cast<std::size_t>(len)));
    if (!read_console_line(names.typed, NAME_LIST_LIMIT, names.typed_length)) {
      report_io_error(ErrorKind::operation, error_code::end_of_file, "USER");
    }
    names.from_args = false;
    names.pos = 0;
  }
  return entry;
}

bool refused_in_name(unsigned char c) {
  return c < 32 || c == 127 || std::strchr(" \"*+,/;=?", c) != nullptr;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'a' && x <= 'z' ? x - 32 : x) == y;
         });
}

// Device names: the base (the part before the last point, or the whole name
// without a final colon) is one of the device list, in any case.
bool names_device(std::string_view name, UnitKind& kind) {
  std::string_view base = name;
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) {
    base = name.substr(0, dot);
  } else if (!name.empty() && name.back() == ':') {
    base = name.substr(0, name.size() - 1);
  }
  if (base.empty() || base.size() > 4) return false;
  struct Device {
    const char* name;
    UnitKind kind;
  };
  static constexpr Device devices[] = {
      {"USER", UnitKind::console}, {"CON", UnitKind::console}, {"LINE", UnitKind::printer},
      {"LPT1", UnitKind::printer}, {"PRN", UnitKind::printer}, {"ERR", UnitKind::error_output},
  };
  for (const Device& d : devices) {
    if (equals_ignoring_case(base, d.name)) {
      kind = d.kind;
      return true;
    }
  }
  return false;
}

bool is_directory(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing file whose directory exists, or a directory of the path missing.
int missing_code(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return error_code::old_file_missing;
  static char parent[MAX_NAME_LENGTH + 2];
  const std::size_t len = slash == path ? 1 : static_cast<std::size_t>(slash - path);
  std::memcpy(parent, path, len);
  parent[len] = '\0';
  return is_directory(parent) ? error_code::old_file_missing : error_code::directory_missing;
}

[[noreturn]] void report_open_failure(int err, const TextUnit& u, const char* path, bool creating) {
  switch (err) {
    case ENOENT:
      report_io_error(ErrorKind::file_not_found,
                      creating ? error_code::directory_missing : missing_code(path), u.unit_name());
    case ENOTDIR:
      report_io_error(ErrorKind::file_not_found, error_code::directory_missing, u.unit_name());
    case EISDIR:
      // A name ending in a separator that names no directory (the directory
      // itself was refused before it was opened): its directory is missing.
      if (creating && path[0] != '\0' && path[std::strlen(path) - 1] == '/') {
        report_io_error(ErrorKind::file_not_found, error_code::directory_missing, u.unit_name());
      }
      [[fallthrough]];
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      report_io_error(ErrorKind::protected_file, error_code::protected_file, u.unit_name());
    case EMFILE:
    case ENFILE:
      report_io_error(ErrorKind::file_system, error_code::too_many_files, u.unit_name());
    case ENOSPC:
    case EDQUOT:
      report_io_error(ErrorKind::device_full, error_code::device_full, u.unit_name());
    default:
      report_io_error(ErrorKind::file_system, error_code::other_system_failure, u.unit_name());
  }
}

// A descriptor not yet given to its unit is closed before the run ends.
[[noreturn]] void refuse(int fd, ErrorKind kind, int code, const TextUnit& u) {
  ::close(fd);
  report_io_error(kind, code, u.unit_name());
}

// The regular files this run has read: an output must never empty one of
// them, also after its unit was closed.
struct FileIdentity {
  dev_t device;
  ino_t inode;
};
FileIdentity files_read[kUnitSlots];
int files_read_count = 0;

bool is_file_read(const struct stat& st) {
  return std::any_of(files_read, files_read + files_read_count, [&](const FileIdentity& f) {
    return f.device == st.st_dev && f.inode == st.st_ino;
  });
}

void remember_file_read(const struct stat& st) {
  if (!S_ISREG(st.st_mode) || is_file_read(st)) return;
  if (files_read_count == kUnitSlots) files_read_count = 0;  // the oldest ones go first
  files_read[files_read_count++] = {st.st_dev, st.st_ino};
}

// Two units on one file would mix their records, and an output on a file
// the run has read would destroy it.
bool in_use(const struct stat& st, OpenStatus status) {
  for (const TextUnit& other : slots) {
    if (other.connected && other.kind == UnitKind::disk && other.device == st.st_dev &&
        other.inode == st.st_ino) {
      return true;
    }
  }
  return status == OpenStatus::new_file && S_ISREG(st.st_mode) && is_file_read(st);
}

// The opened file itself is checked, whatever its name meant a moment before.
void check_opened(int fd, const TextUnit& u, OpenStatus status, struct stat& st) {
  if (::fstat(fd, &st) != 0) {
    refuse(fd, ErrorKind::file_system, error_code::other_system_failure, u);
  }
  if (in_use(st, status)) refuse(fd, ErrorKind::file_in_use, error_code::file_in_use, u);
}

// An output file is held with an exclusive lock while it is connected, so
// that no other run writes it at the same time.  Nothing waits: a file that
// another process holds is refused.  A file system without such locks is no
// failure.
void lock_output(int fd, const TextUnit& u) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK)
      refuse(fd, ErrorKind::locking, error_code::locked_by_another_process, u);
    return;
  }
}

// Read and write, or failing that write only, or failing that read only.
int open_existing(const char* path, int& err) {
  for (const int mode : {O_RDWR, O_WRONLY, O_RDONLY}) {
    const int fd = ::open(path, mode | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) return fd;
    err = errno;
  }
  return -1;
}

// An existing file for reading.  A pipe, a FIFO or a device is opened for
// reading only: a read-write open would make the program its own writer, and
// the end of the data would never come.
int open_old(const TextUnit& u, const char* path, const struct stat& named) {
  int err = 0;
  const int fd = S_ISREG(named.st_mode) ? open_existing(path, err)
                                        : ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) report_open_failure(S_ISREG(named.st_mode) ? err : errno, u, path, false);
  return fd;
}

// A new file: created, or an existing one emptied, closed and opened again.
// It is opened without truncation and emptied only once the opened file is
// known to be no file in use, and locked.  A FIFO or a device is not emptied
// and keeps its first descriptor.
int open_new(const TextUnit& u, const char* path, struct stat& opened) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) report_open_failure(errno, u, path, true);
  struct stat created {};
  check_opened(fd, u, OpenStatus::new_file, created);
  opened = created;
  if (!S_ISREG(created.st_mode)) return fd;
  lock_output(fd, u);
  if (::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    report_open_failure(err, u, path, true);
  }
  ::close(fd);
  int err = 0;
  fd = open_existing(path, err);
  if (fd < 0) report_open_failure(err, u, path, false);
  check_opened(fd, u, OpenStatus::new_file, opened);
  if (opened.st_dev != created.st_dev || opened.st_ino != created.st_ino) {
    refuse(fd, ErrorKind::file_in_use, error_code::file_in_use, u);  // the name was moved
  }
  lock_output(fd, u);
  return fd;
}

void open_disk_file(TextUnit& u, OpenStatus status) {
  static char path[MAX_NAME_LENGTH + 1];
  std::string_view name = u.unit_name();
  std::replace_copy(name.begin(), name.end(), path, '\\', '/');  // the directory separator
  path[name.size()] = '\0';

  // The name is looked at first, so that a directory or a file in use is
  // refused before anything is opened (a FIFO would wait for its other end).
  struct stat st {};
  if (::stat(path, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      report_io_error(ErrorKind::protected_file, error_code::protected_file, u.unit_name());
    }
    if (in_use(st, status)) {
      report_io_error(ErrorKind::file_in_use, error_code::file_in_use, u.unit_name());
    }
  } else if (status == OpenStatus::old_file) {
    report_open_failure(errno, u, path, false);
  }
  int fd = -1;
  if (status == OpenStatus::old_file) {
    fd = open_old(u, path, st);
    check_opened(fd, u, status, st);
    remember_file_read(st);
  } else {
    fd = open_new(u, path, st);
  }
  u.device = st.st_dev;
  u.inode = st.st_ino;
  u.reading = status == OpenStatus::old_file;
  u.file.attach(fd, true);
  u.reader.reset(&u.file, 0, true);
}

TextUnit* free_slot() {
  for (TextUnit& u : slots) {
    if (!u.connected) return &u;
  }
  return nullptr;
}

// Ends a connection; a failing close is reported unless quietly.
void close_connection(TextUnit& u, bool quietly) {
  if (quietly) {
    if (unit_with_kept_records != nullptr) kept_records.flush();
    unit_with_kept_records = nullptr;
  } else {
    write_kept_records();
  }
  u.connected = false;
  if (u.kind == UnitKind::error_output && error_line_open) {  // the pending record is ended
    error_line_open = false;
    standard_error.write("\n", 1);
  }
  if (u.kind == UnitKind::disk && !u.file.close() && !quietly) {
    // Only an output can have lost records in its close.
    if (u.reading)
      report_io_error(ErrorKind::file_system, error_code::other_system_failure, u.unit_name());
    report_io_error(ErrorKind::device_full, error_code::device_full, u.unit_name());
  }
}

}  // namespace

Console& console() { return the_console; }
bool& error_output_line_open() { return error_line_open; }
Stream& error_output() { return standard_error; }

void prepare_process() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, the ones below it being open.
    if (::open("/dev/null", O_RDWR) != fd) std::_Exit(1);  // not safe to run
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void reset_units() {
  for (TextUnit& u : slots) {
    if (u.connected) close_connection(u, true);
  }
  files_read_count = 0;
  unit_with_kept_records = nullptr;
  standard_input.attach(STDIN_FILENO, false);
  standard_output.attach(STDOUT_FILENO, false);
  standard_error.attach(STDERR_FILENO, false);
  use_console_streams(&standard_input, &standard_output);
  error_line_open = false;
  names = NameList{};
}

void use_console_streams(Stream* in, Stream* out) {
  the_console.in = in;
  the_console.out = out;
  the_console.reader.reset(in, CONSOLE_LINE_LIMIT, false);
  the_console.line_open = false;
  the_console.pending_length = 0;
}

void set_command_line(int argc, const char* const* argv) {
  names.argc = argc;
  names.argv = argv;
}

TextUnit* find_unit(int unit) {
  for (TextUnit& u : slots) {
    if (u.connected && u.number == unit) return &u;
  }
  return nullptr;
}

void open_unit(int unit, std::string_view name, OpenStatus status) {
  console_flush();
  if (TextUnit* connected = find_unit(unit)) close_connection(*connected, false);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.empty()) name = next_listed_name(unit);
  if (std::any_of(name.begin(), name.end(),
                  [](char c) { return refused_in_name(static_cast<unsigned char>(c)); })) {
    report_io_error(ErrorKind::file_name, error_code::file_name_refused, name);
  }
  if (name.size() > MAX_NAME_LENGTH) {
    report_io_error(ErrorKind::file_system, error_code::other_system_failure, name);
  }
  TextUnit* u = free_slot();
  if (u == nullptr) report_io_error(ErrorKind::file_system, error_code::too_many_files, name);
  u->number = unit;
  std::memcpy(u->name, name.data(), name.size());
  u->name[name.size()] = '\0';
  u->device = 0;
  u->inode = 0;
  if (!names_device(name, u->kind)) {
    u->kind = UnitKind::disk;
    open_disk_file(*u, status);
  }
  u->connected = true;
}

void close_unit(int unit) {
  if (TextUnit* u = find_unit(unit)) close_connection(*u, false);
}

void close_all_units(bool quietly) {
  for (TextUnit& u : slots) {
    if (u.connected) close_connection(u, quietly);
  }
}

void write_disk_record(TextUnit& unit, const char* data, int length) {
  if (unit_with_kept_records != &unit) {
    write_kept_records();
    kept_records.reset(&unit.file);
    unit_with_kept_records = &unit;
  }
  if (!kept_records.put(data, length)) {
    unit_with_kept_records = nullptr;
    report_io_error(ErrorKind::device_full, error_code::device_full, unit.unit_name());
  }
}

void write_kept_records() {
  TextUnit* u = unit_with_kept_records;
  if (u == nullptr) return;
  unit_with_kept_records = nullptr;
  if (!kept_records.flush()) {
    report_io_error(ErrorKind::device_full, error_code::device_full, u->unit_name());
  }
}

void console_write(std::string_view text) {
  write_kept_records();
  Console& con = the_console;
  while (!text.empty()) {
    if (con.pending_length == static_cast<int>(sizeof con.pending)) console_flush();
    const std::size_t n =
        std::min(text.size(), sizeof con.pending - static_cast<std::size_t>(con.pending_length));
    std::memcpy(con.pending + con.pending_length, text.data(), n);
    con.pending_length += static_cast<int>(n);
    text.remove_prefix(n);
  }
}

void console_flush() {
  write_kept_records();
  Console& con = the_console;
  const int n = con.pending_length;
  con.pending_length = 0;
  if (n > 0 && !con.out->write(con.pending, n)) {
    report_io_error(ErrorKind::device_full, error_code::device_full, "USER");
  }
}
