// extrema() and fit_ephemeris(): every cycle of a long series, its windows
// estimated on threads, the results as NumPy columns (one element a cycle);
// and the refined ephemeris of such cycles.  The package checks the
// arguments and makes the Results; this file only moves numbers.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <vector>

#include "bindings.h"
#include "parallel.h"
#include "quer4/quer4.h"

namespace py = pybind11;

namespace quer4_python {

namespace {

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Copies the vector: given a pointer and no base object, pybind11 makes an array that owns its
// data, so the columns outlive the local vectors they come from.
template <class T>
py::array_t<T> to_numpy(const std::vector<T>& v) {
  return py::array_t<T>(static_cast<py::ssize_t>(v.size()), v.data());
}

// Rounds each element to single precision. Plain indexing from data() is right because Doubles
// asks for C order, which leaves the elements contiguous.
std::vector<float> floats(const Doubles& a) {
  std::vector<float> out(static_cast<std::size_t>(a.size()));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(a.data()[i]);
  return out;
}

// The warnings of one window's estimate, as quer4-batch gives them.
std::uint32_t warnings_of(const quer4::Result& r) {
  // Without an ok status the column holds 0, whatever flags the result carries.
  return r.status == quer4::Status::ok ? r.warnings : 0;
}

// Plans the windows on the calling thread, estimates them in parallel, then spreads the results
// into columns. Row i of every column is window i of the plan; a cycle without an estimate keeps
// its row, and code and coverage describe it.
py::dict extrema(const Doubles& times, const Doubles& values, const std::optional<Doubles>& errors,
                 double t0, double period, double phase, double window, double k, int extremum,
                 bool timing_error, int method, bool magnitudes, std::size_t threads) {
  if (times.size() != values.size()) throw py::value_error("times and values differ in length");
  quer4::Options o;
  o.k = static_cast<float>(k);
  o.extremum = static_cast<quer4::Extremum>(extremum);
  o.timing_error = timing_error;
  o.method = static_cast<quer4::Method>(method);
  o.magnitudes = magnitudes;
  const std::vector<float> y = floats(values);
  const std::vector<float> e = errors ? floats(*errors) : std::vector<float>();
  // Only values and errors are narrowed to float. The times stay in double precision, since a long
  // series may lie far from zero: near 2450000 neighbouring floats are 0.25 apart.
  const std::span<const double> t(times.data(), static_cast<std::size_t>(times.size()));
  const quer4::Ephemeris ephemeris{t0, period, phase, window};
  quer4::CyclePlan plan;
  try {
    plan = quer4::plan_cycles(t, y, e, ephemeris, o);
  } catch (const std::invalid_argument& ex) {
    throw py::value_error(ex.what());
  }
  const std::size_t n = plan.windows.size();
  // Sized before the threads start and not resized while they run: each call writes its own
  // element i, so no lock is needed. The work touches no Python object, because run_in_parallel
  // releases the GIL.
  std::vector<quer4::CycleResult> cycles(n);
  run_in_parallel(n, threads,
                  [&](std::size_t i) { cycles[i] = quer4::estimate_cycle(plan, i, o); });

  std::vector<std::int64_t> cycle(n);
  std::vector<double> predicted(n), to(n), o_c(n);
  std::vector<float> e_to(n), timing(n);
  std::vector<std::int32_t> code(n), coverage(n), grid(n), given(n), used(n);
  std::vector<std::uint8_t> flipped(n), method_used(n), model(n);
  std::vector<std::uint32_t> warnings(n);
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  for (std::size_t i = 0; i < n; ++i) {
    const quer4::CycleResult& c = cycles[i];
    const quer4::Result& r = c.result;
    cycle[i] = c.cycle;
    predicted[i] = c.predicted;
    to[i] = c.to_time;
    o_c[i] = c.o_c;
    code[i] = r.code;
    // The same number that coverages() pairs with its message.
    coverage[i] = static_cast<std::int32_t>(c.coverage);
    given[i] = c.samples;
    used[i] = r.samples_used;
    grid[i] = r.grid;
    flipped[i] = r.flipped;
    warnings[i] = warnings_of(r);
    const bool ok = r.status == quer4::Status::ok;
    e_to[i] = ok ? r.e_to : nan;
    // NaN stands for three cases: no estimate, a timing error not asked for, and one that is not
    // finite.
    timing[i] = ok && timing_error && std::isfinite(r.timing_error) ? r.timing_error : nan;
    method_used[i] = static_cast<std::uint8_t>(r.method);
    // A sloping baseline adds 8, so model 2 with a slope is stored as 10. The two can be told
    // apart only while the values of quer4::Model stay below 8.
    model[i] = static_cast<std::uint8_t>(static_cast<int>(r.model) + (r.sloped ? 8 : 0));
  }
  py::dict out;
  // A scalar among the columns, read from the plan and not from the argument, which may be 0 for
  // the default.
  out["window"] = plan.ephemeris.window;
  out["cycle"] = to_numpy(cycle);
  out["predicted"] = to_numpy(predicted);
  out["to"] = to_numpy(to);
  out["o_c"] = to_numpy(o_c);
  out["e_to"] = to_numpy(e_to);
  out["timing_error"] = to_numpy(timing);
  out["code"] = to_numpy(code);
  out["coverage"] = to_numpy(coverage);
  out["grid"] = to_numpy(grid);
  out["samples_given"] = to_numpy(given);
  out["samples_used"] = to_numpy(used);
  // The flags are held as bytes, since std::vector<bool> has no data() to copy from, and become
  // NumPy booleans here.
  out["flipped"] = to_numpy(flipped).attr("astype")("bool");
  out["warnings"] = to_numpy(warnings);
  out["method"] = to_numpy(method_used);
  out["model"] = to_numpy(model);
  return out;
}

// Rebuilds from the columns just those fields of CycleResult that are set below; the others keep
// their defaults. A fit that comes to read more of them needs them filled here too.
py::dict fit_ephemeris(const std::vector<std::int64_t>& cycle, const Doubles& o_c,
                       const Doubles& timing_error, double t0, double period, double phase) {
  const std::size_t n = cycle.size();
  // Must come before the loop, which reads both arrays through raw pointers without a bounds
  // check.
  if (static_cast<std::size_t>(o_c.size()) != n ||
      static_cast<std::size_t>(timing_error.size()) != n) {
    throw py::value_error("cycle, o_c and timing_error differ in length");
  }
  std::vector<quer4::CycleResult> results(n);
  for (std::size_t i = 0; i < n; ++i) {
    quer4::CycleResult& c = results[i];
    c.cycle = cycle[i];
    c.ephemeris = {t0, period, phase, 0.0};
    // With t0 100, period 2, phase 0.5 and cycle 3 this gives 100 + 3.5 * 2 = 107, and an o_c of
    // 0.1 puts the time at 107.1. The o_c must have been taken against this same ephemeris, or the
    // rebuilt times are shifted.
    c.predicted = t0 + (double(c.cycle) + phase) * period;
    c.o_c = o_c.data()[i];
    c.to_time = c.predicted + c.o_c;
    // NaN stays NaN through the cast, so a missing timing error still reaches the fit as missing.
    c.result.timing_error = static_cast<float>(timing_error.data()[i]);
  }
  const quer4::EphemerisFit f = quer4::fit_ephemeris(results);
  py::dict out;
  out["ok"] = f.ok;
  out["n"] = f.n;
  out["t0"] = f.t0;
  out["period"] = f.period;
  out["e_t0"] = f.e_t0;
  out["e_period"] = f.e_period;
  out["covariance"] = f.covariance;
  out["chi2_dof"] = f.chi2_dof;
  out["weighted"] = f.weighted;
  return out;
}

}  // namespace

void bind_extrema(py::module_& m) {
  // pybind11 pairs these names with the C++ parameters by position, so both lists must change
  // together; swapping two of one type would still compile.
  m.def("extrema", &extrema, py::arg("times"), py::arg("values"), py::arg("errors"), py::arg("t0"),
        py::arg("period"), py::arg("phase"), py::arg("window"), py::arg("k"), py::arg("extremum"),
        py::arg("timing_error"), py::arg("method"), py::arg("magnitudes"), py::arg("threads"),
        "Columns of every cycle's estimate; window 0 for the default. extremum and method are the "
        "values of quer4::Extremum and quer4::Method; coverage of quer4::Coverage.");
  m.def("fit_ephemeris", &fit_ephemeris, py::arg("cycle"), py::arg("o_c"), py::arg("timing_error"),
        py::arg("t0"), py::arg("period"), py::arg("phase"),
        "The weighted least-squares line through the times of the cycles (NaN timing errors: "
        "unweighted).");
  // (value, message) of every kind of coverage of a window, whole first.
  m.def("coverages", [] {
    std::vector<std::tuple<int, std::string>> all;
    // Listed by hand: a new value of quer4::Coverage has to be added here before Python can find
    // its message.
    for (const quer4::Coverage c :
         {quer4::Coverage::whole, quer4::Coverage::empty, quer4::Coverage::too_few,
          quer4::Coverage::side_missing, quer4::Coverage::side_gap, quer4::Coverage::gap_inside}) {
      all.emplace_back(static_cast<int>(c), quer4::coverage_message(c));
    }
    return all;
  });
}

}  // namespace quer4_python
