// estimate(): series given as float64 arrays, estimated on threads, the
// results as NumPy columns (one element a series) named like quer4-batch's.
// The package checks the arguments and makes the arrays; this file only
// moves numbers.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "bindings.h"
#include "parallel.h"
#include "quer4/quer4.h"

namespace py = pybind11;

namespace quer4_python {

namespace {

using Doubles = py::array_t<double, py::array::c_style>;

struct Settings {
  quer4::Options options;  // the epoch among them
};

// The recognized signal of one series, its times with the epoch put back.
struct Signal {
  std::vector<double> times;
  std::vector<float> values;
  bool epoch = false;  // an epoch was taken off (else the times are the library's floats)
};

// The columns, written by the threads without the GIL, one element a series.
struct Columns {
  explicit Columns(std::size_t n)
      : code(n),
        to(n),
        e_to(n),
        timing_error(n),
        flipped(n),
        grid(n),
        samples_given(n),
        samples_used(n),
        warnings(n),
        method(n),
        model(n),
        nan_dropped(n),
        bad_sample(n, -1) {}
  std::vector<std::int32_t> code;
  std::vector<double> to;  // NaN without a result
  std::vector<float> e_to;
  std::vector<float> timing_error;  // NaN when not asked or not found
  std::vector<std::uint8_t> flipped;
  std::vector<std::int32_t> grid, samples_given, samples_used;
  std::vector<std::uint32_t> warnings;
  // The values of quer4::Method and quer4::Model; model plus 8 for a sloping
  // baseline.
  std::vector<std::uint8_t> method, model;
  std::vector<std::int64_t> nan_dropped;  // samples left out for a NaN
  // The first sample that is no finite single-precision number, or -1 (and
  // then there is no estimate).
  std::vector<std::int64_t> bad_sample;
};

// The samples of (t, y) with no NaN in either, and their errors e (empty or
// as long as t): t, y and e themselves when there is none, else copies in
// kept_t, kept_y and kept_e.
std::size_t leave_out_nan(std::span<const double>& t, std::span<const double>& y,
                          std::span<const double>& e, std::vector<double>& kept_t,
                          std::vector<double>& kept_y, std::vector<double>& kept_e) {
  std::size_t j = 0;
  while (j < t.size() && !std::isnan(t[j]) && !std::isnan(y[j])) ++j;
  if (j == t.size()) return 0;
  const auto first = static_cast<std::ptrdiff_t>(j);
  kept_t.assign(t.begin(), t.begin() + first);
  kept_y.assign(y.begin(), y.begin() + first);
  if (!e.empty()) kept_e.assign(e.begin(), e.begin() + first);
  for (; j < t.size(); ++j) {
    if (std::isnan(t[j]) || std::isnan(y[j])) continue;
    kept_t.push_back(t[j]);
    kept_y.push_back(y[j]);
    if (!e.empty()) kept_e.push_back(e[j]);
  }
  const std::size_t dropped = t.size() - kept_t.size();
  t = kept_t;
  y = kept_y;
  if (!e.empty()) e = kept_e;
  return dropped;
}

// The samples holding NaN left out, and the estimate over the float64 times
// (the library takes the epoch off them in double precision) and the values
// rounded to single precision, into
// element i of the columns.
void estimate_one(std::span<const double> t, std::span<const double> y, std::span<const double> e,
                  const Settings& s, std::size_t i, Columns& c, Signal* signal) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  c.to[i] = nan;
  c.e_to[i] = c.timing_error[i] = static_cast<float>(nan);
  std::vector<double> kept_t, kept_y, kept_e;
  c.nan_dropped[i] = static_cast<std::int64_t>(leave_out_nan(t, y, e, kept_t, kept_y, kept_e));
  std::vector<float> values(y.size());
  for (std::size_t j = 0; j < t.size(); ++j) {
    values[j] = static_cast<float>(y[j]);
    if (!std::isfinite(t[j]) || !std::isfinite(values[j])) {
      c.bad_sample[i] = static_cast<std::int64_t>(j);
      return;
    }
  }
  std::vector<float> errors(e.size());
  for (std::size_t j = 0; j < e.size(); ++j) errors[j] = static_cast<float>(e[j]);
  const quer4::Result r = quer4::estimate(t, values, errors, s.options);
  c.code[i] = r.code;
  c.flipped[i] = r.flipped;
  c.grid[i] = r.grid;
  c.samples_given[i] = r.samples_given;
  c.samples_used[i] = r.samples_used;
  c.warnings[i] = r.warnings;
  if (r.status != quer4::Status::ok) return;
  c.to[i] = r.to_time;
  c.e_to[i] = r.e_to;
  c.method[i] = static_cast<std::uint8_t>(r.method);
  c.model[i] = static_cast<std::uint8_t>(static_cast<int>(r.model) + (r.sloped ? 8 : 0));
  if (s.options.timing_error && std::isfinite(r.timing_error)) c.timing_error[i] = r.timing_error;
  if (signal != nullptr) {
    const auto n = static_cast<std::size_t>(r.grid);
    signal->values.assign(r.signal_values.begin(), r.signal_values.begin() + r.grid);
    signal->times.resize(n);
    for (std::size_t j = 0; j < n; ++j) signal->times[j] = double(r.signal_times[j]) + r.epoch;
    signal->epoch = r.epoch != 0.0;
  }
}

template <class T>
py::array_t<T> to_numpy(const std::vector<T>& v) {
  return py::array_t<T>(static_cast<py::ssize_t>(v.size()), v.data());
}

py::dict estimate(const std::vector<Doubles>& times, const std::vector<Doubles>& values,
                  const std::vector<Doubles>& errors, double k, int extremum, int epoch_kind,
                  double epoch_value, bool timing_error, int method, bool signal,
                  std::size_t threads, int max_samples, bool magnitudes) {
  if (times.size() != values.size() || times.size() != errors.size()) {
    throw py::value_error("times, values and errors differ in number");
  }
  Settings s;
  s.options.k = static_cast<float>(k);
  s.options.extremum = static_cast<quer4::Extremum>(extremum);
  s.options.timing_error = timing_error;
  s.options.method = static_cast<quer4::Method>(method);
  s.options.epoch = {static_cast<quer4::Epoch::Kind>(epoch_kind), epoch_value};
  s.options.max_samples = max_samples;
  s.options.magnitudes = magnitudes;
  const std::size_t n = times.size();
  std::vector<std::span<const double>> t(n), y(n), e(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (times[i].ndim() != 1 || times[i].size() != values[i].size()) {
      throw py::value_error("times and values differ in length");
    }
    t[i] = {times[i].data(), static_cast<std::size_t>(times[i].size())};
    y[i] = {values[i].data(), static_cast<std::size_t>(values[i].size())};
    if (errors[i].size() != 0) {
      if (errors[i].ndim() != 1 || errors[i].size() != values[i].size()) {
        throw py::value_error("values and errors differ in length");
      }
      e[i] = {errors[i].data(), static_cast<std::size_t>(errors[i].size())};
    }
  }
  Columns c(n);
  std::vector<Signal> signals(signal ? n : 0);
  run_in_parallel(n, threads, [&](std::size_t i) {
    estimate_one(t[i], y[i], e[i], s, i, c, signal ? &signals[i] : nullptr);
  });
  py::dict out;
  out["code"] = to_numpy(c.code);
  out["to"] = to_numpy(c.to);
  out["e_to"] = to_numpy(c.e_to);
  out["timing_error"] = to_numpy(c.timing_error);
  out["flipped"] = to_numpy(c.flipped).attr("astype")("bool");
  out["grid"] = to_numpy(c.grid);
  out["samples_given"] = to_numpy(c.samples_given);
  out["samples_used"] = to_numpy(c.samples_used);
  out["warnings"] = to_numpy(c.warnings);
  out["method"] = to_numpy(c.method);
  out["model"] = to_numpy(c.model);
  out["nan_dropped"] = to_numpy(c.nan_dropped);
  out["bad_sample"] = to_numpy(c.bad_sample);
  if (signal) {
    // The times in single precision as the library gives them, or in double
    // with an epoch put back.
    py::list signal_times, signal_values;
    for (const Signal& sig : signals) {
      py::array times_array = to_numpy(sig.times);
      signal_times.append(sig.epoch ? times_array : times_array.attr("astype")("float32"));
      signal_values.append(to_numpy(sig.values));
    }
    out["signal_times"] = signal_times;
    out["signal_values"] = signal_values;
  }
  return out;
}

}  // namespace

void bind_estimate(py::module_& m) {
  m.def("estimate", &estimate, py::arg("times"), py::arg("values"), py::arg("errors"), py::arg("k"),
        py::arg("extremum"), py::arg("epoch_kind"), py::arg("epoch_value"), py::arg("timing_error"),
        py::arg("method"), py::arg("signal"), py::arg("threads"), py::arg("max_samples") = 0,
        py::arg("magnitudes") = false,
        "Columns of the estimates of the series (times[i], values[i]), errors[i] empty or one "
        "per value; extremum and epoch_kind are the values of quer4::Extremum and "
        "quer4::Epoch::Kind, method of quer4::Method.");
}

}  // namespace quer4_python
