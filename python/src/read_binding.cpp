// read_samples(): a data file through the reader of data files.  The package
// opens the path first, so that a missing or unreadable file is Python's own
// OSError; what is left here is reading the text.
#include <pybind11/numpy.h>

#include <string>

#include "bindings.h"
#include "datafile/data_file.h"

namespace py = pybind11;

namespace quer4_python {

namespace {

// The samples: times as float64, values (and errors, when an error column is
// asked for) as float32, all of them or the first limit when limit is not
// negative; or the failure: {status, code, line, field, message}.  columns
// ("T,Y[,E]") and delimiter are empty for the defaults.
py::dict read_samples(const std::string& path, long limit, const std::string& columns,
                      const std::string& delimiter) {
  datafile::ReadOptions options;
  if (!columns.empty()) {
    datafile::Columns c;
    std::string why;
    if (!datafile::parse_columns(columns, c, why)) throw py::value_error("columns: " + why);
    options.columns = c;
  }
  if (!delimiter.empty() && !datafile::parse_delimiter(delimiter, options.delimiter)) {
    throw py::value_error(
        "delimiter must be \"auto\", \"blank\", \"comma\" or \"semicolon\", not \"" + delimiter +
        "\"");
  }
  options.max_samples = limit > 0 ? limit : (limit == 0 ? 1 : 0);  // 0: all
  datafile::Samples s;
  datafile::ReadError error;
  bool ok = false;
  {
    py::gil_scoped_release release;
    thread_local datafile::Reader reader;  // its buffer reused
    ok = reader.read(path, options, s, error);
  }
  py::dict out;
  if (!ok) {
    out["status"] = datafile::status_name(error.kind);
    out["code"] = error.code;
    out["line"] = error.line;
    out["field"] = error.field;
    out["message"] = error.message;
    return out;
  }
  if (limit == 0) {
    s.times.clear();
    s.values.clear();
    s.errors.clear();
  }
  const auto n = static_cast<py::ssize_t>(s.times.size());
  out["times"] = py::array_t<double>(n, s.times.data());
  out["values"] = py::array_t<float>(n, s.values.data());
  if (options.columns && options.columns->error) {
    out["errors"] = py::array_t<float>(n, s.errors.data());
  }
  out["rows_dropped"] = s.rows_dropped;
  out["first_dropped_line"] = s.first_dropped_line;
  return out;
}

}  // namespace

void bind_read(py::module_& m) {
  m.def("read_samples", &read_samples, py::arg("path"), py::arg("limit"), py::arg("columns") = "",
        py::arg("delimiter") = "",
        "{times, values[, errors], rows_dropped, first_dropped_line} of the data file (\"-\": "
        "standard input), or the failure's {status, code, line, field, message}.");
}

}  // namespace quer4_python
