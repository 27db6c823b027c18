/*
 * Takes one data file from its name to a filled result row, recording a failure in the row so that
 * the other files can go on. run_file wraps estimate_file, which reads, estimates and, when a
 * signal directory is set, checks the target against InputFiles and writes the signal under a
 * temporary name. The row carries that name out of the worker, and finish_signal_file later
 * renames it on the thread that writes the rows. The two must therefore run in this order on the
 * same row.
 */
#include "batch/file_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "batch/extremum_text.h"
#include "batch/temporary_files.h"
#include "batch/warnings.h"
#include "datafile/data_file.h"
#include "extended.h"
#include "textio/number_text.h"
#include "textio/run_end.h"

namespace batch {

namespace {

// set_failure turns kind into the row's status and the opening words of its message; code goes
// into the row as it is.
struct Failure {
  ErrorKind kind{};
  int code = 0;
};

Failure system_failure(int err, std::string_view path, bool creating) {
  const datafile::FileFailure f = datafile::system_failure(err, path, creating);
  return {f.kind, f.code};
}

// Touches only status, code and message, so a row that fails at its signal file keeps the To
// already estimated.
void set_failure(Row& row, Failure f, std::string_view what) {
  row.status = datafile::status_name(f.kind);
  row.code = f.code;
  row.message = std::string(error_words(f.kind)) + " error " + std::string(what);
}

// Fails the row when the signal file may not go where its name leads: it may
// go onto nothing, or onto a regular file that no input of the run is.
bool signal_target_refused(const std::string& path, const InputFiles& inputs, Row& row) {
  // lstat looks at the name itself; stat would follow a link and hide it from the S_ISLNK tests
  // below.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;  // a new file (or an error on writing)
  const std::string what = "writing " + path;
  struct stat target {};
  if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &target) == 0 &&
      inputs.find(target) != InputFiles::none) {
    // Tested before the plain link case, which would match too, so that a link to an input is
    // reported as file_in_use. A dangling link fails the stat and falls to the next branch.
    set_failure(row, {ErrorKind::file_in_use, error_code::file_in_use},
                what + ": a link to an input of this run");
  } else if (S_ISLNK(st.st_mode)) {
    set_failure(row, {ErrorKind::protected_file, error_code::protected_file},
                what + ": a symbolic link");
  } else if (S_ISDIR(st.st_mode)) {
    set_failure(row, {ErrorKind::protected_file, error_code::protected_file},
                what + ": a directory");
  } else if (!S_ISREG(st.st_mode)) {
    set_failure(row, {ErrorKind::protected_file, error_code::protected_file},
                what + ": not a regular file");
  } else if (inputs.find(st) != InputFiles::none) {
    // The comparison is by device and inode, so a hard link to an input under another name is
    // caught here as well.
    set_failure(row, {ErrorKind::file_in_use, error_code::file_in_use},
                what + ": an input of this run");
  } else if (inputs.is_results_file(st)) {
    set_failure(row, {ErrorKind::file_in_use, error_code::file_in_use},
                what + ": the results of this run");
  } else if (::access(path.c_str(), W_OK) != 0) {
    // Renaming onto it would need only the directory's permission.
    set_failure(row, {ErrorKind::protected_file, error_code::protected_file},
                what + ": " + std::strerror(errno));
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string_view signal_base(std::string_view data_file) {
  std::string_view base = data_file == "-" ? std::string_view("stdin") : data_file;
  if (const auto slash = base.rfind('/'); slash != std::string_view::npos) {
    base.remove_prefix(slash + 1);
  }
  // Only the last extension goes: run.tar.gz becomes run.tar. With dot > 0 a leading dot is no
  // extension, so .dat stays .dat.
  if (const auto dot = base.rfind('.'); dot != std::string_view::npos && dot > 0) {
    base = base.substr(0, dot);
  }
  // A name ending in a slash leaves nothing, and ".." has just been cut to "."; both become
  // signal.
  if (base.empty() || base == "." || base == "..") base = "signal";
  return base;
}

std::string signal_path(std::string_view dir, std::string_view data_file) {
  std::string path(dir);
  // The directories out and out/ both give out/star.sig for data/star.dat.
  if (!path.ends_with('/')) path += '/';
  path += signal_base(data_file);
  return path + ".sig";
}

std::string signal_text(const quer4::Result& r) {
  std::string text;
  // Forty bytes a record leave 35 for the two fields, after three blanks and the CR LF. Longer
  // fields would only make the string grow.
  text.reserve(static_cast<std::size_t>(r.grid) * 40);
  char field[32];
  for (int j = 0; j < r.grid; ++j) {
    // A record of two reals: the record's blank, then a blank and a field for each.
    text += ' ';
    for (const float v : {r.signal_times[static_cast<std::size_t>(j)],
                          r.signal_values[static_cast<std::size_t>(j)]}) {
      text += ' ';
      text.append(field, static_cast<std::size_t>(format_real(v, field)));
    }
    text += "\r\n";
  }
  return text;
}

namespace {

// `doing` names the step under way, for a failure that ends the file.
Row estimate_file(const std::string& path, const BatchOptions& options, const InputFiles& inputs,
                  const char*& doing) {
  Row row;
  row.file = path;
  row.k = shortest_digits(options.estimate.k);
  // The extremum sought, for a row that fails in reading; it is set again once there is a result.
  row.extremum = extremum_text(options.estimate, nullptr);

  thread_local datafile::Reader reader;  // its buffer reused for every file of the thread
  thread_local datafile::Samples samples;
  datafile::ReadOptions read = options.read;
  read.max_samples = options.estimate.max_samples;
  if (datafile::ReadError error; !reader.read(path, read, samples, error)) {
    row.status = datafile::status_name(error.kind);
    row.code = error.code;
    row.message = error.message;
    return row;
  }
  doing = "estimating";
  quer4::Result r =
      quer4::estimate(samples.times, samples.values, samples.errors, options.estimate);
  // The estimate saw only the samples the reader kept, so the reader's own count replaces its
  // count, capped at the largest int. This must come before the comparison: 1000 rows given and
  // 512 used set samples_beyond_max.
  r.samples_given = static_cast<int>(std::min<long>(samples.rows_given, 0x7fffffff));
  if (r.samples_given > r.samples_used) r.warnings |= quer4::samples_beyond_max;
  row.samples_given = r.samples_given;
  row.samples_used = r.samples_used;
  // rows_dropped is added to the same mask as the library's warnings, so its bit must differ from
  // theirs.
  row.warnings = r.warnings | (samples.rows_dropped > 0 ? rows_dropped : 0);
  if (r.grid > 0) row.grid = r.grid;
  row.extremum = extremum_text(options.estimate, &r);
  // Returning here keeps a failed estimate from leaving a signal file.
  if (r.status != quer4::Status::ok) {
    row.status = quer4::status_name(r.status);
    row.code = r.code;
    row.message = quer4::status_message(r.status);
    if (r.status == quer4::Status::no_time_span && (r.warnings & quer4::time_precision) != 0) {
      // With --epoch auto the first time was taken off already.
      row.message += options.estimate.epoch.kind == quer4::Epoch::Kind::automatic
                         ? "; the times are distinct but equal in single precision, even with "
                           "the first one taken off"
                         : "; the times are distinct but equal in single precision (leave "
                           "--epoch auto)";
    }
    return row;
  }
  row.status = "ok";
  row.method = quer4::method_name(r.method);
  if (r.model != quer4::Model::none) {
    row.model = quer4::model_name(r.model);
    if (r.sloped) row.model += "+slope";
  }
  // With an epoch taken off the times, the row needs the time with the epoch put back.
  row.to = r.epoch != 0.0 ? shortest_digits(r.to_time) : shortest_digits(r.to);
  row.e_to = shortest_digits(r.e_to);
  // An uncertainty that is not finite leaves the field unset.
  if (options.estimate.timing_error && std::isfinite(r.timing_error)) {
    row.timing_error = shortest_digits(r.timing_error);
  }
  if (!options.signal_dir.empty()) {
    const std::string sig = signal_path(options.signal_dir, path);
    // Set before the paths and the text are built, so that running out of memory there is reported
    // under this step.
    doing = "writing the signal file";
    if (signal_target_refused(sig, inputs, row)) return row;
    if (const int err = write_temporary(sig, signal_text(r), row.signal_temp); err != 0) {
      // An empty signal_temp tells finish_signal_file that nothing waits to be renamed.
      row.signal_temp.clear();
      set_failure(row, system_failure(err, sig, true), "writing " + sig);
    } else {
      row.signal_file = sig;
    }
  }
  return row;
}

}  // namespace

Row run_file(const std::string& path, const BatchOptions& options, const InputFiles& inputs) {
  // estimate_file moves this on through a reference, so the handler below can name the step that
  // ran out of memory.
  const char* doing = "reading the file";
  try {
    return estimate_file(path, options, inputs, doing);
  } catch (const std::bad_alloc&) {
    // Out of memory for this file (a huge one under a memory limit): the others go on.
    Row row;
    // The row being filled was lost when the exception left estimate_file, so the file and k are
    // entered again.
    row.file = path;
    row.k = shortest_digits(options.estimate.k);
    set_failure(row, {ErrorKind::file_system, error_code::other_system_failure},
                std::string(doing) + ": out of memory");
    return row;
  }
}

void finish_signal_file(Row& row) {
  if (row.signal_temp.empty()) return;
  if (const int err = temporary_files().commit(row.signal_temp, row.signal_file); err != 0) {
    set_failure(row, system_failure(err, row.signal_file, true), "writing " + row.signal_file);
  }
  // Cleared after success and failure alike, so a second call does nothing.
  row.signal_temp.clear();
}

}  // namespace batch
