// The extension quer4._quer4.  A new part gets a file of its own with a
// bind_...() function declared in bindings.h and called here, and its Python
// face in python/quer4/.
#include "bindings.h"

PYBIND11_MODULE(_quer4, m) {
  m.doc() = "The estimator of quer4 over NumPy arrays; use it through the package quer4.";
  quer4_python::bind_library(m);
  quer4_python::bind_estimate(m);
  quer4_python::bind_read(m);
  quer4_python::bind_extrema(m);
  quer4_python::bind_calibration_features(m);
}
