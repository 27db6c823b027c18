#include "batch/ephemeris_plot.h"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "batch/result_line.h"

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

}  // namespace

std::string oc_diagram_script(const std::string& picture, const std::vector<OcSeries>& series) {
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
      "set output " +
      quoted(picture) + "\n" + "set title " +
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

std::string draw_oc_diagram(const std::string& picture, const std::vector<OcSeries>& series) {
  const std::string script = oc_diagram_script(picture, series);
  // Its messages go to standard error; its standard output never anywhere,
  // so that a picture it could not write never reaches the terminal.
  std::FILE* gnuplot = ::popen("gnuplot >/dev/null", "w");
  if (gnuplot == nullptr) return std::string("cannot run gnuplot: ") + std::strerror(errno);
  std::fwrite(script.data(), 1, script.size(), gnuplot);
  const int status = ::pclose(gnuplot);
  if (status == -1) return std::string("cannot run gnuplot: ") + std::strerror(errno);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    return "gnuplot not found (Debian: apt-get install gnuplot-nox)";
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "gnuplot failed drawing " + picture;
  return {};
}

}  // namespace batch
