/*
 * Turns cycle results and refined ephemerides into output lines. cycle_row first reduces a result
 * to text fields, then append_cycle_row lays them out for the chosen format, wrapping the ordinary
 * row from append_row in the cycle's own columns. The header is built the same way around
 * header_line, so both must keep the same column order. Values that are not finite become empty
 * text, which JSON Lines shows as null.
 */
#include "batch/ephemeris_rows.h"

#include <cmath>
#include <string_view>

#include "batch/extremum_text.h"

namespace batch {

namespace {

std::string digits(double v) { return std::isfinite(v) ? shortest_digits(v) : std::string(); }

std::string gap_message(const quer4::CycleResult& c) {
  std::string m = quer4::coverage_message(c.coverage);
  // Only this case adds the counts, for example " (3, at least N are needed)" with N being
  // min_window_samples.
  if (c.coverage == quer4::Coverage::too_few) {
    m += " (" + std::to_string(c.samples) + ", at least " +
         std::to_string(quer4::min_window_samples) + " are needed)";
  }
  return m;
}

// The warnings of a window's estimate (its samples are all used).
std::uint32_t window_warnings(const quer4::Result& r) {
  return r.status == quer4::Status::ok ? r.warnings : 0;
}

void append_field(std::string& out, std::string_view field, Format format) {
  out += field;
  out += format == Format::csv ? ',' : '\t';
}

void append_json_number(std::string& out, std::string_view name, std::string_view digits) {
  out += '"';
  out += name;
  out += "\":";
  out += digits.empty() ? std::string_view("null") : digits;
}

}  // namespace

// Fills the row in stages and returns early: a gap stops before the sample and grid fields, a
// failed estimate before the method, model and time. Fields not reached keep Row's defaults.
CycleRow cycle_row(const std::string& file, const quer4::CycleResult& c,
                   const quer4::Options& options) {
  CycleRow cr;
  cr.cycle = std::to_string(c.cycle);
  cr.predicted = digits(c.predicted);
  cr.o_c = digits(c.o_c);
  cr.window = digits(c.ephemeris.window);
  Row& row = cr.row;
  const quer4::Result& r = c.result;
  row.file = file;
  row.k = shortest_digits(options.k);
  row.extremum = extremum_text(options, &r);
  row.samples_given = c.samples;
  row.code = r.code;
  row.status = quer4::status_name(r.status);
  if (r.status == quer4::Status::gap) {
    row.message = gap_message(c);
    return cr;
  }
  row.samples_used = r.samples_used;
  if (r.grid > 0) row.grid = r.grid;
  row.warnings = window_warnings(r);
  if (r.status != quer4::Status::ok) {
    row.message = quer4::status_message(r.status);
    return cr;
  }
  row.method = quer4::method_name(r.method);
  if (r.model != quer4::Model::none) {
    row.model = quer4::model_name(r.model);
    // The slope is a suffix on the model's name, so it needs no column of its own.
    if (r.sloped) row.model += "+slope";
  }
  row.to = digits(c.to_time);
  row.e_to = shortest_digits(r.e_to);
  if (options.timing_error && std::isfinite(r.timing_error)) {
    row.timing_error = shortest_digits(r.timing_error);
  }
  return cr;
}

std::string cycle_header_line(Format format) {
  std::string line = header_line(format);
  // JSON Lines has no header; returning here also keeps pop_back off an empty string.
  if (line.empty()) return line;
  const char sep = format == Format::csv ? ',' : '\t';
  line.pop_back();  // the line end
  return std::string("cycle") + sep + "predicted" + sep + line + sep + "o_c" + sep + "window\n";
}

// Relies on append_row producing one line with its line end, which is removed so that more columns
// can follow.
void append_cycle_row(std::string& out, const CycleRow& cr, Format format) {
  std::string today;
  append_row(today, cr.row, format);
  today.pop_back();  // the line end
  if (format == Format::jsonl) {
    // {"cycle":..,"predicted":.., today's fields ,"o_c":..,"window":..}
    out += '{';
    append_json_number(out, "cycle", cr.cycle);
    out += ',';
    append_json_number(out, "predicted", cr.predicted);
    out += ',';
    // Copies the object without its outer braces, so its members join the new one: from {"a":1}, 7
    // characters, the 5 starting at index 1 are taken.
    out.append(today, 1, today.size() - 2);
    out += ',';
    append_json_number(out, "o_c", cr.o_c);
    out += ',';
    append_json_number(out, "window", cr.window);
    out += "}\n";
    return;
  }
  append_field(out, cr.cycle, format);
  append_field(out, cr.predicted, format);
  append_field(out, today, format);
  append_field(out, cr.o_c, format);
  // The last column takes no separator, so append_field is not used.
  out += cr.window;
  out += '\n';
}

std::string fit_line(const std::string& file, const quer4::EphemerisFit& fit, Format format) {
  // Both formats below share these texts; an empty one becomes null in JSON Lines and nan in the
  // comment line.
  const std::pair<const char*, std::string> fields[] = {
      {"t0", digits(fit.t0)},
      {"e_t0", digits(fit.e_t0)},
      {"period", digits(fit.period)},
      {"e_period", digits(fit.e_period)},
      {"covariance", digits(fit.covariance)},
      {"chi2_dof", digits(fit.chi2_dof)},
      {"n", std::to_string(fit.n)},
  };
  std::string line;
  if (format == Format::jsonl) {
    // The file's name as its row writes it: a row of that name alone.
    Row named;
    named.file = file;
    std::string row;
    append_row(row, named, Format::jsonl);
    // Cuts out the file's value, already quoted and escaped. This needs file to be the row's first
    // key and status the next one written. A quote inside a JSON string is escaped, so a file name
    // cannot match the end marker.
    const auto start = row.find(':') + 1;
    const auto end = row.find(",\"status\"");
    line = "{\"oc_fit\":{\"file\":" + row.substr(start, end - start);
    for (const auto& [name, value] : fields) {
      line += ',';
      append_json_number(line, name, value);
    }
    line += std::string(",\"weighted\":") + (fit.weighted ? "true" : "false") + "}}\n";
    return line;
  }
  line = "# oc_fit";
  for (const auto& [name, value] : fields) {
    line += ' ';
    line += name;
    line += '=';
    line += value.empty() ? "nan" : value;
  }
  line += std::string(" weighted=") + (fit.weighted ? "yes" : "no") + " file=";
  // A line end in the name would split the comment line in two, so it becomes '?'. The name comes
  // last, where its spaces cannot be taken for the start of another field.
  for (const char c : file) line += c == '\n' || c == '\r' ? '?' : c;
  line += '\n';
  return line;
}

}  // namespace batch
