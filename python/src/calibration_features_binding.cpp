// timing_features() and fit_error_features(): for the calibrations of the
// nets' timing error (study/calibrate.py) and of the fit's
// (study/calibrate_fit.py), the measures each error is read off, or None
// when the series has no estimate or no measures.
#include <pybind11/numpy.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "bindings.h"
#include "quer4/quer4.h"

namespace py = pybind11;

namespace quer4_python {

namespace {

using Doubles = py::array_t<double, py::array::c_style>;

// One series as the library takes it, with the options the calibrations vary.
struct CalibrationSeries {
  std::vector<float> times, values;
  quer4::Options options;
};

CalibrationSeries calibration_series(const Doubles& t, const Doubles& y, double k, int extremum) {
  if (t.ndim() != 1 || t.size() != y.size()) {
    throw py::value_error("times and values differ in length");
  }
  CalibrationSeries s;
  s.options.k = static_cast<float>(k);
  s.options.extremum = static_cast<quer4::Extremum>(extremum);
  const auto n = static_cast<std::size_t>(t.size());
  s.times.resize(n);
  s.values.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    s.times[i] = static_cast<float>(t.data()[i]);
    s.values[i] = static_cast<float>(y.data()[i]);
  }
  return s;
}

template <typename Values>
py::tuple tuple_of(const Values& values) {
  py::list list;
  for (const auto v : values) list.append(v);
  return py::tuple(list);
}

// The measures `measure` gives of the series, taken without the GIL; none
// when the series has no estimate.
template <typename Measures, typename Measure>
std::optional<Measures> measured(const CalibrationSeries& s, Measure measure) {
  Measures measures;
  bool ok = false;
  {
    py::gil_scoped_release release;
    ok = measure(s.times, s.values, s.options, measures);
  }
  if (!ok) return std::nullopt;
  return measures;
}

// To, the time span and the nets' timing error's measures.
py::object timing_features(const Doubles& t, const Doubles& y, double k, int extremum) {
  const auto m = measured<quer4::TimingErrorMeasures>(calibration_series(t, y, k, extremum),
                                                      quer4::timing_error_measures);
  if (!m) return py::none();
  return py::make_tuple(m->to, m->span, tuple_of(m->values));
}

// The fit's To and timing error, the time span, the raw error, the model and
// the measures the fit's timing error is read off.
py::object fit_error_features(const Doubles& t, const Doubles& y, double k, int extremum) {
  const auto m = measured<quer4::FitErrorMeasures>(calibration_series(t, y, k, extremum),
                                                   quer4::fit_error_measures);
  if (!m) return py::none();
  return py::make_tuple(m->to, m->timing_error, m->span, m->raw_error, quer4::model_name(m->model),
                        tuple_of(m->values));
}

}  // namespace

void bind_calibration_features(py::module_& m) {
  m.def("timing_features", &timing_features, py::arg("t"), py::arg("y"), py::arg("k"),
        py::arg("extremum"));
  m.def("fit_error_features", &fit_error_features, py::arg("t"), py::arg("y"), py::arg("k"),
        py::arg("extremum"));
}

}  // namespace quer4_python
