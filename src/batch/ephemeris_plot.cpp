#include "batch/ephemeris_plot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "batch/result_line.h"
#include "batch/result_output.h"
#include "batch/temporary_files.h"

extern char** environ;

namespace batch {

namespace {

// A gnuplot string in single quotes: a quote inside is written twice.
std::string quoted(const std::string& text) {
  std::string q = "'";
  for (const char c : text) {
    if (c == '\n' || c == '\r') continue;
    q += c;
    if (c == '\'') q += '\'';
  }
  return q + "'";
}

// The file's name without its directories, for the picture's title and key.
std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

// The shortest digits of finite values; gnuplot reads them back exactly.
std::string number(double v) { return shortest_digits(v); }

// "value ± error", the error to two significant digits and the value to
// as many decimals.
std::string value_and_error(double value, double error) {
  char text[96];
  if (!(std::isfinite(error) && error > 0)) {
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
  }
  const int decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(error))), 0, 17);
  std::snprintf(text, sizeof text, "%.*f ± %.*f", decimals, value, decimals, error);
  return text;
}

std::string refined_title(const quer4::EphemerisFit& fit) {
  char chi2[32];
  std::snprintf(chi2, sizeof chi2, "%.3g", fit.chi2_dof);
  return "refined: T0 = " + value_and_error(fit.t0, fit.e_t0) +
         ", P = " + value_and_error(fit.period, fit.e_period) + ", χ²/dof = " + chi2;
}

// Whether the file holds a whole PNG: its signature, and its last chunk
// the image's end (a full device takes the first bytes only).
bool whole_png(const std::string& path) {
  static constexpr char head[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  static constexpr char end[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', '\xae', '\x42', '\x60', '\x82'};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  char first[sizeof head], last[sizeof end];
  const bool whole =
      ::fstat(fd, &st) == 0 && st.st_size >= off_t{sizeof head + sizeof end} &&
      ::pread(fd, first, sizeof first, 0) == off_t{sizeof first} &&
      ::pread(fd, last, sizeof last, st.st_size - off_t{sizeof last}) == off_t{sizeof last} &&
      std::memcmp(first, head, sizeof head) == 0 && std::memcmp(last, end, sizeof end) == 0;
  ::close(fd);
  return whole;
}

// Runs gnuplot on the script file, its picture on standard output into fd,
// with the given signal mask; empty, or what went wrong.
std::string run_gnuplot(const std::string& script_path, int fd, const sigset_t& signal_mask) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setsigmask(&attributes, &signal_mask);
  std::string program = "gnuplot", script = script_path;
  char* argv[] = {program.data(), script.data(), nullptr};
  pid_t pid = 0;
  const int err = ::posix_spawnp(&pid, "gnuplot", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (err == ENOENT) return "gnuplot not found (Debian: apt-get install gnuplot-nox)";
  if (err != 0) return std::string("cannot run gnuplot: ") + std::strerror(err);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::string("cannot run gnuplot: ") + std::strerror(errno);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "gnuplot failed drawing the picture";
  return {};
}

}  // namespace

std::string oc_diagram_script(const std::vector<OcSeries>& series) {
  bool errors = false;  // error bars when every plotted time has its timing error
  std::size_t points = 0;
  for (const OcSeries& s : series) {
    for (const quer4::CycleResult& c : s.cycles) {
      ++points;
      errors = (points == 1 || errors) && std::isfinite(c.result.timing_error);
    }
  }
  std::string gp =
      "set encoding utf8\n"
      "set terminal pngcairo size 960,600 font 'sans,11'\n"
      "set title " +
      quoted(series.size() == 1 ? "O − C of " + base_name(series[0].file) : std::string("O − C")) +
      "\n" +
      "set xlabel 'cycle E'\n"
      "set ylabel 'O − C, in the units of the times'\n"
      "set grid\n"
      "set key outside bottom center horizontal\n"
      "set offsets graph 0.03, graph 0.03, graph 0.08, graph 0.08\n";
  std::string plot;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const OcSeries& s = series[i];
    if (s.cycles.empty()) continue;
    const std::string block = "$oc" + std::to_string(i);
    gp += block + " << EOD\n";
    for (const quer4::CycleResult& c : s.cycles) {
      gp += std::to_string(c.cycle) + ' ' + number(c.o_c);
      if (errors) gp += ' ' + number(double(c.result.timing_error));
      gp += '\n';
    }
    gp += "EOD\n";
    const std::string colour = std::to_string(i % 8 + 1);
    if (!plot.empty()) plot += ", \\\n     ";
    plot += block + (errors ? " using 1:2:3 with yerrorbars" : " using 1:2 with points") +
            " pt 7 ps 0.7 lc " + colour + " title " +
            quoted(series.size() == 1 ? std::string("observed") : base_name(s.file));
    if (s.fit.ok) {
      // The refined ephemeris less the given one: a line through both ends.
      const quer4::Ephemeris& e = s.cycles.front().ephemeris;
      const std::string line = "$fit" + std::to_string(i);
      gp += line + " << EOD\n";
      for (const std::int64_t cycle : {s.cycles.front().cycle, s.cycles.back().cycle}) {
        const double x = double(cycle) + e.phase;
        const double refined = s.fit.t0 + x * s.fit.period, given = e.t0 + x * e.period;
        gp += std::to_string(cycle) + ' ' + number(refined - given) + '\n';
      }
      gp += "EOD\n";
      plot += ", \\\n     " + line + " using 1:2 with lines lw 2 lc " + colour + " title " +
              quoted(refined_title(s.fit));
    }
  }
  if (plot.empty()) {
    gp +=
        "set label 1 'no extremum timed' at graph 0.5, graph 0.5 center\n"
        "plot [0:1] [-1:1] NaN notitle\n";
  } else {
    gp += "plot " + plot + "\n";
  }
  return gp;
}

std::string draw_oc_diagram(const std::string& picture, const std::vector<OcSeries>& series,
                            const sigset_t& gnuplot_signals) {
  // Drawn under a temporary name beside the file the name leads to, and put
  // in its place only when whole, so that a full device or a stop never
  // leaves half a picture, nor takes the picture of before.
  const std::string target = link_target(picture);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (::access(target.c_str(), W_OK) != 0) return std::strerror(errno);
  }
  std::string script;
  if (const int err = write_temporary(target, oc_diagram_script(series), script); err != 0) {
    return std::string("cannot write the picture: ") + std::strerror(err);
  }
  std::string error;
  std::string temp;
  const int fd = temporary_files().create(target, temp);
  if (fd < 0) {
    error = std::string("cannot write the picture: ") + std::strerror(errno);
  } else {
    error = run_gnuplot(script, fd, gnuplot_signals);
    if (error.empty() && ::fsync(fd) != 0) {
      error = std::string("cannot write the picture: ") + std::strerror(errno);
    }
    if (error.empty() && !whole_png(temp)) {
      error = "the picture was not written whole (is the device full?)";
    }
    ::close(fd);
  }
  temporary_files().discard(script);
  if (fd < 0) return error;
  if (!error.empty()) {
    temporary_files().discard(temp);
    return error;
  }
  if (const int err = temporary_files().commit(temp, target); err != 0) {
    return std::string("cannot put the picture in place: ") + std::strerror(err);
  }
  return {};
}

}  // namespace batch
