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

#include "batch/analysis.h"
#include "batch/temporary_files.h"
#include "datafile/data_file.h"
#include "extended.h"
#include "textio/number_text.h"
#include "textio/run_end.h"

namespace batch {

namespace {

struct Failure {
  ErrorKind kind{};
  int code = 0;
};

Failure system_failure(int err, std::string_view path, bool creating) {
  const datafile::FileFailure f = datafile::system_failure(err, path, creating);
  return {f.kind, f.code};
}

void set_failure(Row& row, Failure f, std::string_view what) {
  row.status = datafile::status_name(f.kind);
  row.code = f.code;
  row.message = std::string(error_words(f.kind)) + " error " + std::string(what);
}

const char* extremum_text(const quer4::Options& o, const quer4::Result* r) {
  if (r != nullptr && r->status == quer4::Status::ok) return r->flipped ? "max" : "min";
  switch (o.extremum) {
    case quer4::Extremum::minimum:
      return "min";
    case quer4::Extremum::maximum:
      return "max";
    case quer4::Extremum::automatic:
      break;
  }
  return "";
}

// Writes the whole text into a new temporary file beside path; 0 or the errno.
int write_temporary(const std::string& path, const std::string& text, std::string& temp) {
  const int fd = temporary_files().create(path, temp);
  if (fd < 0) return errno;
  std::size_t done = 0;
  int err = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) temporary_files().discard(temp);
  return err;
}

// Fails the row when the signal file may not go where its name leads: it may
// go onto nothing, or onto a regular file that no input of the run is.
bool signal_target_refused(const std::string& path, const InputFiles& inputs, Row& row) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;  // a new file (or an error on writing)
  const std::string what = "writing " + path;
  struct stat target {};
  if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &target) == 0 &&
      inputs.find(target) != InputFiles::none) {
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
    set_failure(row, {ErrorKind::file_in_use, error_code::file_in_use},
                what + ": an input of this run");
  } else if (inputs.is_results_file(st)) {
    set_failure(row, {ErrorKind::file_in_use, error_code::file_in_use},
                what + ": the results of this run");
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
  if (const auto dot = base.rfind('.'); dot != std::string_view::npos && dot > 0) {
    base = base.substr(0, dot);
  }
  if (base.empty() || base == "." || base == "..") base = "signal";
  return base;
}

std::string signal_path(std::string_view dir, std::string_view data_file) {
  std::string path(dir);
  if (!path.ends_with('/')) path += '/';
  path += signal_base(data_file);
  return path + ".sig";
}

std::string signal_text(const quer4::Result& r) {
  std::string text;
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

FileSamples read_data_file(const std::string& path, int capacity) {
  thread_local datafile::Reader reader;  // its buffer reused for every file of the thread
  thread_local datafile::Samples samples;
  FileSamples fs;
  datafile::ReadError error;
  datafile::ReadOptions options;
  options.max_samples = capacity;
  if (!reader.read(path, options, samples, error)) {
    fs.failed = true;
    fs.status = datafile::status_name(error.kind);
    fs.code = error.code;
    fs.line = error.line;
    fs.message = error.message;
    return fs;
  }
  fs.n_given = static_cast<int>(std::min<long>(samples.rows_given, 0x7fffffff));
  fs.exact_times = samples.times;
  fs.values = samples.values;
  fs.errors = samples.errors;
  fs.times.resize(fs.exact_times.size());
  for (std::size_t i = 0; i < fs.times.size(); ++i) fs.times[i] = fl(ext(fs.exact_times[i]));
  return fs;
}

namespace {

Row estimate_file(const std::string& path, const BatchOptions& options, const InputFiles& inputs) {
  Row row;
  row.file = path;
  row.k = shortest_digits(options.estimate.k);
  row.extremum = extremum_text(options.estimate, nullptr);

  FileSamples fs = read_data_file(path, options.estimate.max_samples);
  if (fs.failed) {
    row.status = fs.status;
    row.code = fs.code;
    row.message = fs.message;
    return row;
  }
  const double epoch = epoch_of(options.epoch, fs.exact_times);
  const bool has_epoch = options.epoch.kind != Epoch::Kind::none;
  if (has_epoch) round_times(fs.exact_times, epoch, fs.times);
  const Analysis a =
      analyse(fs.times, fs.values, fs.errors, fs.n_given, options.estimate, epoch, has_epoch);
  const quer4::Result& r = a.result;
  row.samples_given = r.samples_given;
  row.samples_used = r.samples_used;
  row.warnings = a.warnings;
  if (r.grid > 0) row.grid = r.grid;
  row.extremum = extremum_text(options.estimate, &r);
  if (r.status != quer4::Status::ok) {
    row.status = status_name(r.status);
    row.code = r.code;
    row.message = status_message(r.status);
    return row;
  }
  row.status = "ok";
  row.method = quer4::method_name(r.method);
  if (r.model != quer4::Model::none) {
    row.model = quer4::model_name(r.model);
    if (r.sloped) row.model += "+slope";
  }
  row.to = has_epoch ? shortest_digits(a.to) : shortest_digits(r.to);
  row.e_to = shortest_digits(r.e_to);
  if (options.estimate.timing_error && std::isfinite(r.timing_error)) {
    row.timing_error = shortest_digits(r.timing_error);
  }
  if (!options.signal_dir.empty()) {
    const std::string sig = signal_path(options.signal_dir, path);
    if (signal_target_refused(sig, inputs, row)) return row;
    if (const int err = write_temporary(sig, signal_text(r), row.signal_temp); err != 0) {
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
  try {
    return estimate_file(path, options, inputs);
  } catch (const std::bad_alloc&) {
    // Out of memory for this file (a huge one under a memory limit): the others go on.
    Row row;
    row.file = path;
    row.k = shortest_digits(options.estimate.k);
    set_failure(row, {ErrorKind::file_system, error_code::other_system_failure},
                "reading the file: out of memory");
    return row;
  }
}

void finish_signal_file(Row& row) {
  if (row.signal_temp.empty()) return;
  if (const int err = temporary_files().commit(row.signal_temp, row.signal_file); err != 0) {
    set_failure(row, system_failure(err, row.signal_file, true), "writing " + row.signal_file);
  }
  row.signal_temp.clear();
}

}  // namespace batch
