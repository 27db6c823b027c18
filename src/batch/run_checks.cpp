/*
 * Collects the names of the data files and looks for conflicts between what a run reads and what
 * it writes. gather_files fills the FileList that the later checks go through, so it has to come
 * first; outputs_are_not_inputs also needs an InputFiles describing that same list. The checks
 * that return a string give the message of the first problem they meet, or an empty string when
 * there is none. Existing files are compared by device and inode, so that links and different
 * spellings of a path are seen through.
 */
#include "batch/run_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <unordered_set>

#include "batch/file_job.h"
#include "batch/result_output.h"
#include "batch/terminal_text.h"

namespace batch {

namespace {

// Compares the device number, not the path, so another node for the null device counts too. st
// must describe a device, as the caller has checked.
bool is_null_device(const struct stat& st) {
  struct stat null {};
  return ::stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev;
}

}  // namespace

// Names from the command line come first, then those of each list in the order given. On failure
// the names added so far stay in files, so a non-empty result means the list is incomplete.
std::string gather_files(const BatchOptions& options, FileList& files) {
  for (const std::string& name : options.files) files.add(name);
  for (const std::string& list : options.files_from) {
    const bool from_stdin = list == "-";
    // Not waiting for a FIFO's writer: without one, the list is empty.
    const int fd = from_stdin ? STDIN_FILENO
                              : ::open(list.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    int err = fd < 0 ? errno : 0;
    std::string why;
    if (fd >= 0) {
      // Only the opening must not wait; the reads that follow should block until data comes.
      // Standard input is left alone, as its flags are shared with other processes that hold the
      // same open file.
      if (!from_stdin) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        // Opening a directory for reading succeeds, so the error is set by hand.
        err = EISDIR;
      } else if ((S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) && ::isatty(fd) != 1 &&
                 !is_null_device(st)) {
        // A terminal gets past this test because its user can end the input, and the null device
        // because it ends at once.
        why = "a device, which would never end";  // /dev/zero
      } else {
        err = read_names(fd, options.nul_separated, files);
      }
      if (!from_stdin) ::close(fd);
    }
    if (err != 0) why = std::strerror(err);
    if (!why.empty()) return "cannot read --files-from " + quoted(list) + ": " + why;
  }
  return {};
}

std::string standard_input_read_once(const BatchOptions& options, const FileList& files) {
  std::size_t readers = 0;
  for (const std::string& list : options.files_from) readers += list == "-";
  // files also holds the names read from lists, so a - inside a list counts. Two readers settle
  // the matter, and the loop stops there.
  for (std::size_t i = 0; i < files.size() && readers < 2; ++i) readers += files[i] == "-";
  if (readers < 2) return {};
  return "standard input can be read only once: - named twice (as a data file or as "
         "--files-from -)";
}

std::string signal_files_distinct(const BatchOptions& options, const FileList& files) {
  if (options.signal_dir.empty()) return {};
  struct stat st {};
  if (::stat(options.signal_dir.c_str(), &st) != 0) {
    return "no such directory (make it first): --signal-dir " + quoted(options.signal_dir);
  }
  if (!S_ISDIR(st.st_mode)) return "not a directory: --signal-dir " + quoted(options.signal_dir);
  // -o in the signal directory, named as a signal file would be (where its
  // links lead: that is where it is written).
  std::string_view output_base;
  // output_base is a view into o, so o has to live as long as the loop below uses it.
  const std::string o = options.output.empty() ? "" : link_target(options.output);
  if (!o.empty() && o.ends_with(".sig")) {
    const auto slash = o.rfind('/');
    // The slash is kept so that /a.sig gives the directory / and not an empty name. For out/a.sig,
    // dir is out/ and output_base becomes a. Without a slash, npos + 1 wraps to 0 and the whole
    // name is taken.
    const std::string dir = slash == std::string::npos ? "." : o.substr(0, slash + 1);
    struct stat od {};
    if (::stat(dir.c_str(), &od) == 0 && od.st_dev == st.st_dev && od.st_ino == st.st_ino) {
      output_base = std::string_view(o).substr(slash + 1);
      output_base.remove_suffix(4);
    }
  }
  // Holds views, not copies: the text that signal_base refers to must stay in place until the loop
  // ends.
  std::unordered_set<std::string_view> bases;
  bases.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string_view base = signal_base(files[i]);
    if (!bases.insert(base).second) {
      return "two data files would write the same signal file " +
             quoted(signal_path(options.signal_dir, files[i]));
    }
    if (!output_base.empty() && base == output_base) {
      return "--output " + quoted(options.output) + " is the signal file of " + quoted(files[i]);
    }
  }
  return {};
}

// A quick test on the options alone, which errs towards true: a signal directory is enough, and so
// is an --output or --plot that exists in whatever form. An output that does not exist yet cannot
// be one of the inputs.
bool outputs_may_meet_inputs(const BatchOptions& options) {
  struct stat st {};
  if (!options.signal_dir.empty()) return true;
  if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) return true;
  if (const std::string& plot = options.ephemeris.plot;
      !plot.empty() && ::stat(plot.c_str(), &st) == 0) {
    return true;
  }
  return !options.output.empty() && ::stat(options.output.c_str(), &st) == 0;
}

namespace {

// Both arguments must come from a successful stat; the inode alone would not do, as it is unique
// only within one device.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why the output named by words, the file st, would replace an input of
// the run (a data file or a list of names), or "".
std::string output_meets_input(const std::string& words, const struct stat& st,
                               const BatchOptions& options, const FileList& files,
                               const InputFiles& inputs) {
  // The index found is used on files as well, so inputs must number the data files in the same
  // order.
  if (const std::size_t i = inputs.find(st); i != InputFiles::none) {
    return words + " is the data file " + quoted(files[i]);
  }
  // A list of names is an input too, though it has been read by now.
  for (const std::string& list : options.files_from) {
    struct stat ls {};
    const int got = list == "-" ? ::fstat(STDIN_FILENO, &ls) : ::stat(list.c_str(), &ls);
    // Only regular files can be overwritten in this sense: --files-from /dev/null with --output
    // /dev/null is no conflict here.
    if (got == 0 && S_ISREG(ls.st_mode) && same_file(ls, st)) {
      return words + " is the list of names --files-from " + quoted(list);
    }
  }
  return {};
}

}  // namespace

std::string outputs_are_not_inputs(const BatchOptions& options, const FileList& files,
                                   InputFiles& inputs) {
  struct stat st {};
  const bool to_stdout = options.output.empty();
  // Standard output counts only when redirected to a regular file, since a terminal or the null
  // device may well be input and output at once. When exists is false, st holds nothing usable.
  const bool exists = to_stdout ? ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)
                                : ::stat(options.output.c_str(), &st) == 0;
  const std::string output =
      to_stdout ? std::string("standard output") : "--output " + quoted(options.output);
  if (exists) {
    if (std::string problem = output_meets_input(output, st, options, files, inputs);
        !problem.empty()) {
      return problem;
    }
    // Changes the caller's inputs: a results file that already exists and has passed the check is
    // recorded there.
    inputs.add_results_file(st);
  }
  // The picture of the O-C diagram is written last, by gnuplot: onto no input
  // and not onto the results.
  if (const std::string& plot = options.ephemeris.plot; !plot.empty()) {
    const std::string words = "--plot " + quoted(plot);
    struct stat ps {};
    // Two tests are needed. When neither file exists yet, only the names can show that --plot x
    // and --output x are the same; when both exist, the inode also catches hard links and a
    // redirected standard output.
    if ((!options.output.empty() && link_target(plot) == link_target(options.output)) ||
        (::stat(plot.c_str(), &ps) == 0 && exists && same_file(ps, st))) {
      return words + " is where the results go (" + output + ")";
    }
    if (::stat(plot.c_str(), &ps) == 0 && S_ISREG(ps.st_mode)) {
      return output_meets_input(words, ps, options, files, inputs);
    }
  }
  return {};
}

}  // namespace batch
