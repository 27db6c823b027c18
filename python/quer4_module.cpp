// The Python module quer4: the estimator over NumPy arrays, the data-file
// reader, and many series at once with the GIL released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sched.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "batch/analysis.h"
#include "batch/file_job.h"
#include "core/timing_error.h"
#include "quer4/quer4.h"

namespace py = pybind11;

namespace {

// One series as Python gave it: float64 arrays, kept alive while the
// estimate reads them without the GIL.
struct SeriesArrays {
  // These references own the buffers that t and y point into, so all of them must stay together in
  // one struct. Moving the struct, as a growing vector does, leaves the pointers valid because the
  // samples live in the NumPy arrays, not here.
  py::array_t<double> times, values;
  const double* t = nullptr;
  const double* y = nullptr;
  std::size_t n = 0;
};

// The options shared by all series of a call. It is built and checked under the GIL, then passed
// on as const, so worker threads can read it without locking.
struct Settings {
  quer4::Options options;
  // True exactly when epoch.kind is not none. It also decides the type of signal_times: float64
  // with an epoch, float32 without.
  bool has_epoch = false;
  batch::Epoch epoch;
};

// What Python sees of an estimate: the names of the columns of quer4-batch.
struct PyResult {
  std::string status;
  int code = 0;
  std::string message;
  // Empty, and so None in Python, unless the status is ok.
  std::optional<double> to;
  std::optional<double> e_to;
  std::optional<double> timing_error;
  // May be set without an estimate too: a caller who asked for "min" or "max" gets that choice
  // back, while "auto" leaves it None.
  std::optional<std::string> extremum;
  int grid = 0;
  int samples_given = 0;
  int samples_used = 0;
  double k = 0.0;
  py::tuple warnings;
  // Both signal arrays have grid elements when the status is ok and none otherwise.
  py::array signal_times;
  py::array signal_values;
};

// The exception types, alive as long as the module (never released).
py::handle estimate_error;  // quer4.EstimateError
py::handle read_error;      // quer4.ReadError

quer4::Extremum parse_extremum(const std::string& s) {
  if (s == "auto") return quer4::Extremum::automatic;
  if (s == "min") return quer4::Extremum::minimum;
  if (s == "max") return quer4::Extremum::maximum;
  throw py::value_error("extremum must be \"auto\", \"min\" or \"max\", not \"" + s + "\"");
}

// Tells the accepted forms apart in order: None, then a string, then anything that converts to a
// number. Strings come before the number test so that a misspelt "auto" gets a message quoting it.
batch::Epoch parse_epoch(const py::object& epoch) {
  if (epoch.is_none()) return {};
  if (py::isinstance<py::str>(epoch)) {
    const std::string s = epoch.cast<std::string>();
    if (s == "auto") return {batch::Epoch::Kind::automatic, 0.0};
    throw py::value_error("epoch must be None, \"auto\" or a time, not \"" + s + "\"");
  }
  // In Python a bool is an int, so True would pass the number check and become the epoch 1.0; it
  // is refused by name first.
  if (py::isinstance<py::bool_>(epoch) || !PyNumber_Check(epoch.ptr())) {
    throw py::type_error("epoch must be None, \"auto\" or a time");
  }
  const double t = py::float_(epoch);
  if (!std::isfinite(t)) throw py::value_error("epoch must be finite");
  return {batch::Epoch::Kind::given, t};
}

Settings make_settings(double k, bool any_k, const std::string& extremum, const py::object& epoch,
                       bool timing_error) {
  Settings s;
  // Rounded before the range check, so the test sees the value the estimator will use. A k of 1 -
  // 1e-12 lies below 1 as a double but becomes 1.0f here and is refused.
  s.options.k = static_cast<float>(k);
  // Written as a negated "inside the range" so that NaN, which fails both comparisons, is refused
  // as well.
  if (!any_k && !(s.options.k > 0.0f && s.options.k < 1.0f)) {
    throw py::value_error("k must lie in 0 < k < 1 (or give any_k=True)");
  }
  // With any_k the range check is skipped, so this is what stops a NaN.
  if (!std::isfinite(s.options.k)) throw py::value_error("k must be finite");
  s.options.extremum = parse_extremum(extremum);
  s.options.timing_error = timing_error;
  s.epoch = parse_epoch(epoch);
  s.has_epoch = s.epoch.kind != batch::Epoch::Kind::none;
  return s;
}

// Takes the arrays under the GIL; raises ValueError or TypeError for bad ones.
SeriesArrays take_arrays(const py::handle& t, const py::handle& y) {
  using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;
  // Converts lists, integers and strided arrays to contiguous float64, which the plain indexing of
  // t and y depends on. An array already in that form is used without a copy, so the buffer may be
  // the caller's own. On failure ensure clears Python's error and gives a null array, hence the
  // test that follows.
  SeriesArrays a{Array::ensure(t), Array::ensure(y)};
  if (!a.times || !a.values) throw py::type_error("times and values must be sequences of numbers");
  if (a.times.ndim() != 1 || a.values.ndim() != 1) {
    throw py::value_error("times and values must be one-dimensional");
  }
  if (a.times.size() != a.values.size()) {
    throw py::value_error("times and values differ in length: " + std::to_string(a.times.size()) +
                          " and " + std::to_string(a.values.size()));
  }
  // Fetched here because the later code runs without the GIL and must not go through Python
  // objects.
  a.t = a.times.data();
  a.y = a.values.data();
  a.n = static_cast<std::size_t>(a.times.size());
  return a;
}

// The epoch taken off the times, both rounded to single precision, and the
// estimate; needs no GIL.  bad is the first sample that is no finite float,
// or -1 (and then there is no estimate).
struct Run {
  batch::Analysis analysis;
  // The index is handed back as a number instead of raising at once, because building a Python
  // exception needs the GIL.
  long bad = -1;
};

// times and values are scratch space owned by the caller and resized here, so a thread working
// through many series can reuse their memory. They hold the rounded samples of the latest series
// on return.
Run run(const SeriesArrays& a, const Settings& s, std::vector<float>& times,
        std::vector<float>& values) {
  Run r;
  const double epoch = batch::epoch_of(s.epoch, std::span<const double>(a.t, a.n));
  times.resize(a.n);
  values.resize(a.n);
  // The epoch must come off in double precision before the rounding. Floats near 2450000 are 0.25
  // apart, so a time of 2450000.123 would lose its fraction; with an epoch of 2450000 taken off
  // first, 0.123 survives.
  batch::round_times(std::span<const double>(a.t, a.n), epoch, times);
  for (std::size_t i = 0; i < a.n; ++i) {
    values[i] = static_cast<float>(a.y[i]);
    // Tested after the rounding, so a value such as 1e39, finite as a double but beyond the range
    // of a float, is refused along with NaN and infinity.
    if (!std::isfinite(times[i]) || !std::isfinite(values[i])) {
      r.bad = static_cast<long>(i);
      return r;
    }
  }
  r.analysis = batch::analyse(times, values, static_cast<int>(a.n), s.options, epoch, s.has_epoch);
  return r;
}

[[noreturn]] void raise_not_finite(long sample) {
  throw py::value_error("sample " + std::to_string(sample) +
                        " is not a finite single-precision number");
}

// Builds Python objects, so the caller must hold the GIL. It accepts failed estimates too, and
// leaves it to the caller whether to raise or to return them.
PyResult to_python(const batch::Analysis& a, const Settings& s) {
  const quer4::Result& r = a.result;
  PyResult p;
  p.status = batch::status_name(r.status);
  p.code = r.code;
  p.message = batch::status_message(r.status);
  p.grid = r.grid;
  p.samples_given = r.samples_given;
  p.samples_used = r.samples_used;
  p.k = s.options.k;
  py::list names;
  for (const batch::Warning w : batch::all_warnings) {
    // a.warnings is a set of bits tested against one mask at a time, so the names come out in the
    // order of all_warnings.
    if ((a.warnings & w) != 0) names.append(batch::warning_name(w));
  }
  p.warnings = py::tuple(names);
  // Without an estimate the length is 0, so no element of the signal is read.
  const auto n = static_cast<py::ssize_t>(r.status == quer4::Status::ok ? r.grid : 0);
  if (s.has_epoch) {
    py::array_t<double> times(n);
    for (py::ssize_t i = 0; i < n; ++i) {
      // Widened to double before the epoch is added; a float sum would lose the digits that taking
      // the epoch off had saved.
      times.mutable_at(i) = double(r.signal_times[static_cast<std::size_t>(i)]) + a.epoch;
    }
    p.signal_times = times;
  } else {
    // Given no owner object, the array copies the data, so the result does not depend on the
    // lifetime of the analysis.
    p.signal_times = py::array_t<float>(n, r.signal_times.data());
  }
  p.signal_values = py::array_t<float>(n, r.signal_values.data());
  if (r.status == quer4::Status::ok) {
    p.to = a.to;
    p.e_to = r.e_to;
    p.extremum = r.flipped ? "max" : "min";
    // Stays None both when it was not asked for and when it came out as no finite number.
    if (s.options.timing_error && std::isfinite(r.timing_error)) p.timing_error = r.timing_error;
  } else if (s.options.extremum != quer4::Extremum::automatic) {
    p.extremum = s.options.extremum == quer4::Extremum::maximum ? "max" : "min";
  }
  return p;
}

[[noreturn]] void raise_estimate_error(const PyResult& p) {
  // Makes an instance first, so that the code and status can be attached before it is raised.
  py::object error = estimate_error(p.message);
  error.attr("code") = p.code;
  error.attr("status") = p.status;
  // The error must be set in Python before the throw, since error_already_set picks up the pending
  // one.
  PyErr_SetObject(estimate_error.ptr(), error.ptr());
  throw py::error_already_set();
}

PyResult estimate(const py::object& t, const py::object& y, double k, const std::string& extremum,
                  const py::object& epoch, bool timing_error, bool any_k) {
  // The settings are checked before the arrays are converted, so a bad k or epoch is reported
  // first.
  const Settings s = make_settings(k, any_k, extremum, epoch, timing_error);
  const SeriesArrays arrays = take_arrays(t, y);
  Run r;
  {
    // The block limits the time without the GIL. The arrays declared above it keep the samples
    // alive, and the GIL is back before anything below raises or builds a result.
    py::gil_scoped_release release;
    std::vector<float> times, values;
    r = run(arrays, s, times, values);
  }
  if (r.bad >= 0) raise_not_finite(r.bad);
  PyResult p = to_python(r.analysis, s);
  // Comes after to_python because the exception takes its message, code and status from p.
  if (r.analysis.result.status != quer4::Status::ok) raise_estimate_error(p);
  return p;
}

std::vector<PyResult> estimate_many(const py::iterable& many, double k, const std::string& extremum,
                                    const py::object& epoch, bool timing_error, bool any_k,
                                    const py::object& threads) {
  const Settings s = make_settings(k, any_k, extremum, epoch, timing_error);
  std::vector<SeriesArrays> series;
  for (const py::handle item : many) {
    const py::sequence pair = py::reinterpret_borrow<py::sequence>(item);
    // The borrow above checks nothing, so the type is tested here first; for an item that is no
    // sequence, py::len is then not reached.
    if (!py::isinstance<py::sequence>(item) || py::len(pair) != 2) {
      throw py::type_error("each series must be a pair (times, values)");
    }
    // All series are converted before any thread starts, since this needs the GIL. A malformed
    // pair therefore ends the call before any estimate is made.
    series.push_back(take_arrays(pair[0], pair[1]));
  }
  // All cores the process may use.
  cpu_set_t cores;
  // The affinity mask counts the cores this process is allowed, which can be fewer than the
  // machine has. If the call fails, hardware_concurrency stands in, raised to 1 because it may
  // return 0.
  std::size_t n_threads = sched_getaffinity(0, sizeof cores, &cores) == 0
                              ? static_cast<std::size_t>(CPU_COUNT(&cores))
                              : std::max(1u, std::thread::hardware_concurrency());
  if (!threads.is_none()) {
    const long n = threads.cast<long>();
    if (n < 1) throw py::value_error("threads must be at least 1");
    n_threads = static_cast<std::size_t>(n);
  }
  // More threads than series would find no work: 10 series on 64 cores use 10 threads. The inner
  // max keeps the count at 1 for an empty input.
  n_threads = std::min(n_threads, std::max<std::size_t>(series.size(), 1));
  // Sized before the threads start, so that each run writes to its own element without a lock and
  // the results keep the order of the input.
  std::vector<Run> runs(series.size());
  {
    py::gil_scoped_release release;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      std::vector<float> times, values;  // this thread's, reused
      // fetch_add gives each index to one thread, and a thread that finishes a short series simply
      // takes the next. Each thread stops at its first index past the end, so with 3 series and 2
      // threads the counter ends at 5.
      for (std::size_t i; (i = next.fetch_add(1)) < series.size();) {
        runs[i] = run(series[i], s, times, values);
      }
    };
    std::vector<std::thread> workers;
    // Counts from 1 because the calling thread works too: n_threads of 4 starts 3 workers.
    for (std::size_t w = 1; w < n_threads; ++w) workers.emplace_back(work);
    work();
    // The workers refer to locals of this block, so all must be joined before it ends.
    for (std::thread& th : workers) th.join();
  }
  // Scanned in input order, so the series reported does not depend on which thread finished first.
  // A sample that is not finite fails the whole call, unlike a series that merely has no estimate.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].bad >= 0) {
      throw py::value_error("series " + std::to_string(i) + ": sample " +
                            std::to_string(runs[i].bad) +
                            " is not a finite single-precision number");
    }
  }
  std::vector<PyResult> results;
  results.reserve(runs.size());
  for (const Run& r : runs) results.push_back(to_python(r.analysis, s));
  return results;
}

py::tuple read_samples(const py::object& path_object, const py::object& limit) {
  // Any path: str, bytes or os.PathLike, as the file system's bytes.
  const std::string path =
      py::module_::import("os").attr("fsencode")(path_object).cast<std::string>();
  int capacity = quer4::max_samples;
  long wanted = -1;  // all
  if (!limit.is_none()) {
    wanted = limit.cast<long>();
    if (wanted < 0) throw py::value_error("limit must not be negative");
  }
  batch::FileSamples fs;
  {
    py::gil_scoped_release release;
    // The first reading stores at most max_samples, or the limit if that is smaller.
    fs = batch::read_data_file(
        path, static_cast<int>(std::min<long>(capacity, wanted < 0 ? capacity : wanted)));
    // More samples than the first reading could store: read again, with room for all.
    if (!fs.failed && fs.n_given > static_cast<int>(fs.times.size()) &&
        (wanted < 0 || wanted > static_cast<long>(fs.times.size()))) {
      capacity = static_cast<int>(wanted < 0 ? fs.n_given : std::min<long>(wanted, fs.n_given));
      fs = batch::read_data_file(path, capacity);
    }
  }
  // Covers a failure of either reading, as the second one replaces fs.
  if (fs.failed) {
    // fsdecode turns a bytes or PathLike path into text for the message, while the path attribute
    // keeps the object the caller passed.
    py::object error = read_error(py::str(py::module_::import("os").attr("fsdecode")(path_object)) +
                                  py::str(": " + fs.message));
    error.attr("code") = fs.code;
    error.attr("line") = fs.line;
    error.attr("status") = fs.status;
    error.attr("path") = path_object;
    PyErr_SetObject(read_error.ptr(), error.ptr());
    throw py::error_already_set();
  }
  const auto n = static_cast<py::ssize_t>(fs.times.size());
  return py::make_tuple(py::array_t<float>(n, fs.times.data()),
                        py::array_t<float>(n, fs.values.data()));
}

// The shortest digits of the float the value holds, or of the double when it
// holds more (To with an epoch put back).
std::string digits(double v) {
  // A value such as 0.5 survives the round trip through float and prints in its short form;
  // 2450000.123 does not, and gets the digits of a double.
  const auto f = static_cast<float>(v);
  return double(f) == v ? batch::shortest_digits(f) : batch::shortest_digits(v);
}

std::string repr(const PyResult& p) {
  // Must return here, since to and e_to are empty without an estimate and are dereferenced below.
  if (p.status != "ok") return "<quer4.Result " + p.status + " (" + std::to_string(p.code) + ")>";
  return "<quer4.Result to=" + digits(*p.to) +
         " e_to=" + batch::shortest_digits(static_cast<float>(*p.e_to)) + " " + *p.extremum +
         " grid=" + std::to_string(p.grid) + ">";
}

// For the calibration of the timing error (study/calibrate.py): To, the time
// span and the features the timing error is computed from, or None when the
// series has no estimate or no features.
py::object timing_features(const py::object& t, const py::object& y, double k,
                           const std::string& extremum) {
  // Any finite k is accepted, and no epoch is used, so the times below are rounded just as they
  // are given.
  const Settings s = make_settings(k, true, extremum, py::none(), false);
  const SeriesArrays a = take_arrays(t, y);
  quer4::Result base;
  quer4::detail::TimingFeatures features{};
  bool ok = false;
  float span = 0.0f;
  {
    py::gil_scoped_release release;
    std::vector<float> times(a.n), values(a.n);
    for (std::size_t i = 0; i < a.n; ++i) {
      times[i] = static_cast<float>(a.t[i]);
      values[i] = static_cast<float>(a.y[i]);
    }
    base = quer4::estimate(times, values, s.options);
    if (base.status == quer4::Status::ok) {
      // Builds on the finished estimate in base, so it runs only when that succeeded. Otherwise ok
      // stays false, and both cases end as None.
      ok = quer4::detail::timing_features(times, values, s.options, base, features, span);
    }
  }
  if (!ok) return py::none();
  py::list values;
  for (const float f : features) values.append(f);
  return py::make_tuple(base.to, span, py::tuple(values));
}

}  // namespace

PYBIND11_MODULE(quer4, m) {
  m.doc() =
      "The time of extremum of a randomly sampled noisy time series, and its error, "
      "by the estimator of quer4 and quer4-batch (bit for bit the same numbers).";
  m.attr("__version__") = quer4::version();
  m.attr("max_samples") = quer4::max_samples;

  // A null base makes it a subclass of Exception. The new reference is held in a plain handle,
  // which never gives it up.
  estimate_error = PyErr_NewExceptionWithDoc(
      "quer4.EstimateError",
      "The series has no defined result (quer4's codes 2001 to 2005); .code and .status say "
      "which.",
      nullptr, nullptr);
  read_error = PyErr_NewExceptionWithDoc(
      "quer4.ReadError",
      "A data file could not be read or holds a refused value; .code, .status and .line (0 "
      "when no value was refused) say why.",
      nullptr, nullptr);
  // A null handle means that Python has already set an error, which this passes on so that the
  // import fails with it.
  if (!estimate_error || !read_error) throw py::error_already_set();
  m.add_object("EstimateError", estimate_error);
  m.add_object("ReadError", read_error);

  py::class_<PyResult>(m, "Result",
                       "One series' estimate; attributes named like quer4-batch's columns.")
      .def_readonly("status", &PyResult::status)
      .def_readonly("code", &PyResult::code)
      .def_readonly("message", &PyResult::message)
      .def_readonly("to", &PyResult::to)
      .def_readonly("e_to", &PyResult::e_to)
      .def_readonly("timing_error", &PyResult::timing_error)
      .def_readonly("extremum", &PyResult::extremum)
      .def_readonly("grid", &PyResult::grid)
      .def_readonly("samples_given", &PyResult::samples_given)
      .def_readonly("samples_used", &PyResult::samples_used)
      .def_readonly("k", &PyResult::k)
      .def_readonly("warnings", &PyResult::warnings)
      .def_readonly("signal_times", &PyResult::signal_times)
      .def_readonly("signal_values", &PyResult::signal_values)
      .def("__repr__", &repr)
      .def(py::pickle(  // so that results travel between processes (Dask, multiprocessing)
          [](const PyResult& p) {
            // The order here must match the indexes 0 to 13 read below. Adding or moving a field
            // means changing both lists and the expected size of 14.
            return py::make_tuple(p.status, p.code, p.message, p.to, p.e_to, p.timing_error,
                                  p.extremum, p.grid, p.samples_given, p.samples_used, p.k,
                                  p.warnings, p.signal_times, p.signal_values);
          },
          [](const py::tuple& s) {
            // Refuses a state of another length before any index is used.
            if (s.size() != 14) throw std::runtime_error("not a pickled quer4.Result");
            PyResult p;
            p.status = s[0].cast<std::string>();
            p.code = s[1].cast<int>();
            p.message = s[2].cast<std::string>();
            // None becomes an empty optional again, so a result without an estimate survives the
            // trip.
            p.to = s[3].cast<std::optional<double>>();
            p.e_to = s[4].cast<std::optional<double>>();
            p.timing_error = s[5].cast<std::optional<double>>();
            p.extremum = s[6].cast<std::optional<std::string>>();
            p.grid = s[7].cast<int>();
            p.samples_given = s[8].cast<int>();
            p.samples_used = s[9].cast<int>();
            p.k = s[10].cast<double>();
            p.warnings = s[11].cast<py::tuple>();
            p.signal_times = s[12].cast<py::array>();
            p.signal_values = s[13].cast<py::array>();
            return p;
          }));

  m.def("estimate", &estimate, py::arg("t"), py::arg("y"), py::arg("k") = 0.4,
        py::arg("extremum") = "auto", py::arg("epoch") = py::none(),
        py::arg("timing_error") = false, py::arg("any_k") = false,
        "Estimates To and e(To) of the samples (t[i], y[i]); raises EstimateError when the "
        "series has no result.");
  m.def("estimate_many", &estimate_many, py::arg("series"), py::arg("k") = 0.4,
        py::arg("extremum") = "auto", py::arg("epoch") = py::none(),
        py::arg("timing_error") = false, py::arg("any_k") = false, py::arg("threads") = py::none(),
        "Estimates each (t, y) pair of series on all cores (or threads), with the GIL released; "
        "returns the results in order, a series without a result as a Result whose status says "
        "why.");
  m.def("_timing_features", &timing_features, py::arg("t"), py::arg("y"), py::arg("k") = 0.4,
        py::arg("extremum") = "auto",
        "(To, time span, features) of the timing error, for its calibration; None when the "
        "series has none.");
  m.def("read_samples", &read_samples, py::arg("path"), py::arg("limit") = py::none(),
        "Reads a data file by quer4's rules; returns (times, values) as float32 arrays (all "
        "samples, or the first limit).  Raises ReadError for a refused file.");
}
