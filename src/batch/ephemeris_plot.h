// The O-C diagram of quer4-batch's ephemeris mode, drawn by gnuplot into a
// PNG picture: cycle against O - C with the timing errors as error bars, and
// the refined ephemeris as a line.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

#include "quer4/quer4.h"

namespace batch {

struct OcSeries {
  std::string file;
  std::vector<quer4::CycleResult> cycles;  // those with status ok
  quer4::EphemerisFit fit;
};

// The gnuplot script that draws the picture onto its standard output, its
// data inline.
std::string oc_diagram_script(const std::vector<OcSeries>& series);

// Draws the picture with gnuplot (run with the signal mask given), written
// whole or not at all: empty, or what went wrong.
std::string draw_oc_diagram(const std::string& picture, const std::vector<OcSeries>& series,
                            const sigset_t& gnuplot_signals);

}  // namespace batch
