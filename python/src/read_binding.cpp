// read_samples(): a data file read by the program's rules.  The package opens
// the path first, so that a missing or unreadable file is Python's own
// OSError; what is left here is reading the text.
#include <pybind11/numpy.h>

#include <algorithm>
#include <string>

#include "batch/file_job.h"
#include "bindings.h"
#include "quer4/quer4.h"

namespace py = pybind11;

namespace quer4_python {

namespace {

// The samples as float32 arrays (all of them, or the first limit when limit
// is not negative), or the failure: {status, code, line, message}.
py::dict read_samples(const std::string& path, long limit) {
  batch::FileSamples fs;
  {
    py::gil_scoped_release release;
    int capacity = quer4::max_samples;
    if (limit >= 0) capacity = static_cast<int>(std::min<long>(capacity, limit));
    fs = batch::read_data_file(path, capacity);
    // More samples than the first reading could store: read again, with room for all.
    if (!fs.failed && fs.n_given > static_cast<int>(fs.times.size()) &&
        (limit < 0 || limit > static_cast<long>(fs.times.size()))) {
      capacity = static_cast<int>(limit < 0 ? fs.n_given : std::min<long>(limit, fs.n_given));
      fs = batch::read_data_file(path, capacity);
    }
  }
  py::dict out;
  if (fs.failed) {
    out["status"] = fs.status;
    out["code"] = fs.code;
    out["line"] = fs.line;
    out["message"] = fs.message;
    return out;
  }
  const auto n = static_cast<py::ssize_t>(fs.times.size());
  out["times"] = py::array_t<float>(n, fs.times.data());
  out["values"] = py::array_t<float>(n, fs.values.data());
  return out;
}

}  // namespace

void bind_read(py::module_& m) {
  m.def("read_samples", &read_samples, py::arg("path"), py::arg("limit"),
        "{times, values} of the data file (\"-\": standard input), or the failure's {status, "
        "code, line, message}.");
}

}  // namespace quer4_python
