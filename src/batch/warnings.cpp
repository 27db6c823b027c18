/*
 * Joins the library's warnings and the reader's own into one table, which warning_names() and
 * RunReport both walk. A warning's position in it is also its index in RunReport's counts.
 */
#include "batch/warnings.h"

#include <array>

#include "datafile/data_file.h"
#include "quer4/quer4.h"

namespace batch {

namespace {

// The library's advice, in the words of this program's options where it
// names one.
const char* advice(quer4::Warning w) {
  switch (w) {
    case quer4::time_precision:
      return "the times lose precision in single precision; leave --epoch auto or give an "
             "epoch near the times";
    case quer4::polarity_doubtful:
      return "the polarity rule's choice is doubtful; give --extremum min or max";
    default:
      return quer4::warning_advice(w);
  }
}

}  // namespace

std::span<const RowWarning> row_warnings() {
  // Built on the first call and kept for the rest of the program, so the returned span stays
  // valid.
  static const auto all = [] {
    std::array<RowWarning, row_warning_count> a{};
    std::size_t i = 0;
    for (const quer4::Warning w : quer4::all_warnings) {
      a[i++] = {w, quer4::warning_name(w), advice(w)};
    }
    // The loop leaves i at the last slot, the one row_warning_count adds for the reader.
    a[i] = {rows_dropped, datafile::rows_dropped_name, datafile::rows_dropped_advice};
    return a;
  }();
  return all;
}

std::string warning_names(std::uint32_t warnings, char separator) {
  std::string names;
  for (const RowWarning& w : row_warnings()) {
    if ((warnings & w.flag) == 0) continue;
    // No separator before the first name: two flags give "a;b" with ';', and none gives "".
    if (!names.empty()) names += separator;
    names += w.name;
  }
  return names;
}

}  // namespace batch
