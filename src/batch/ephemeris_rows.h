// The lines of quer4-batch's ephemeris mode: each cycle's row is the row of
// one window, in the columns of any other run, between the cycle's own
// columns (cycle, predicted before; o_c, window after), and a file's refined
// ephemeris follows its rows.
#pragma once

#include <string>

#include "batch/result_line.h"
#include "quer4/quer4.h"

namespace batch {

struct CycleRow {
  Row row;
  std::string cycle, predicted, o_c, window;  // shortest digits, or empty
};

// The row of one cycle of a file.
CycleRow cycle_row(const std::string& file, const quer4::CycleResult& c,
                   const quer4::Options& options);

// The header line (none for JSON Lines) and one row, with their line ends.
std::string cycle_header_line(Format format);
void append_cycle_row(std::string& out, const CycleRow& row, Format format);

// The refined ephemeris of a file: a comment line "# oc_fit ..." in CSV and
// TSV, an object {"oc_fit": {...}} in JSON Lines; with its line end.
std::string fit_line(const std::string& file, const quer4::EphemerisFit& fit, Format format);

}  // namespace batch
