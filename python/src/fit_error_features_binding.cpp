// fit_error_features(): for the calibration of the fit's timing error
// (study/calibrate_fit.py), the fit's To and timing error, the time span,
// the raw error, the model and the measures the error is read off, or None
// when the series has no fit.
#include <pybind11/numpy.h>

#include <vector>

#include "bindings.h"
#include "quer4/quer4.h"

namespace py = pybind11;

namespace quer4_python {

namespace {

using Doubles = py::array_t<double, py::array::c_style>;

py::object fit_error_features(const Doubles& t, const Doubles& y, double k, int extremum) {
  if (t.ndim() != 1 || t.size() != y.size()) {
    throw py::value_error("times and values differ in length");
  }
  quer4::Options options;
  options.k = static_cast<float>(k);
  options.extremum = static_cast<quer4::Extremum>(extremum);
  quer4::FitErrorMeasures measures;
  bool ok = false;
  {
    py::gil_scoped_release release;
    const auto n = static_cast<std::size_t>(t.size());
    std::vector<float> times(n), values(n);
    for (std::size_t i = 0; i < n; ++i) {
      times[i] = static_cast<float>(t.data()[i]);
      values[i] = static_cast<float>(y.data()[i]);
    }
    ok = quer4::fit_error_measures(times, values, options, measures);
  }
  if (!ok) return py::none();
  py::list values;
  for (const double f : measures.values) values.append(f);
  return py::make_tuple(measures.to, measures.timing_error, measures.span, measures.raw_error,
                        quer4::model_name(measures.model), py::tuple(values));
}

}  // namespace

void bind_fit_error_features(py::module_& m) {
  m.def("fit_error_features", &fit_error_features, py::arg("t"), py::arg("y"), py::arg("k"),
        py::arg("extremum"));
}

}  // namespace quer4_python
