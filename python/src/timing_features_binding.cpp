// timing_features(): for the calibration of the timing error
// (study/calibrate.py), To, the time span and the measures the timing error
// is read off, or None when the series has no estimate or no measures.
#include <pybind11/numpy.h>

#include <vector>

#include "bindings.h"
#include "quer4/quer4.h"

namespace py = pybind11;

namespace quer4_python {

namespace {

using Doubles = py::array_t<double, py::array::c_style>;

py::object timing_features(const Doubles& t, const Doubles& y, double k, int extremum) {
  if (t.ndim() != 1 || t.size() != y.size()) {
    throw py::value_error("times and values differ in length");
  }
  quer4::Options options;
  options.k = static_cast<float>(k);
  options.extremum = static_cast<quer4::Extremum>(extremum);
  quer4::TimingErrorMeasures measures;
  bool ok = false;
  {
    py::gil_scoped_release release;
    const auto n = static_cast<std::size_t>(t.size());
    std::vector<float> times(n), values(n);
    for (std::size_t i = 0; i < n; ++i) {
      times[i] = static_cast<float>(t.data()[i]);
      values[i] = static_cast<float>(y.data()[i]);
    }
    ok = quer4::timing_error_measures(times, values, options, measures);
  }
  if (!ok) return py::none();
  py::list values;
  for (const float f : measures.values) values.append(f);
  return py::make_tuple(measures.to, measures.span, py::tuple(values));
}

}  // namespace

void bind_timing_features(py::module_& m) {
  m.def("timing_features", &timing_features, py::arg("t"), py::arg("y"), py::arg("k"),
        py::arg("extremum"));
}

}  // namespace quer4_python
