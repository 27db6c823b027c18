// The parts of the extension quer4._quer4, one file each.  The extension
// only moves numbers between NumPy and the library (the public header and
// the data-file reader); the package python/quer4/ gives them their Python
// habits: argument checks, inputs, results, warnings and errors.
#pragma once

#include <pybind11/pybind11.h>

namespace quer4_python {

// version(), max_samples, and the names of statuses and warnings.
void bind_library(pybind11::module_& m);
// estimate(): any number of series over float64 arrays, on threads.
void bind_estimate(pybind11::module_& m);
// read_samples(): a data file by the program's rules.
void bind_read(pybind11::module_& m);
// extrema() and fit_ephemeris(): every cycle of a long series, and the refined ephemeris.
void bind_extrema(pybind11::module_& m);
// timing_features() and fit_error_features(): the measures the nets' and the
// fit's timing errors are read off, for their calibrations.
void bind_calibration_features(pybind11::module_& m);

}  // namespace quer4_python
