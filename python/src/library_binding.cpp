// What the library says about itself: its release, its limits, and the
// names and sentences of its statuses and warnings.
#include <pybind11/stl.h>

#include <string>
#include <tuple>
#include <vector>

#include "bindings.h"
#include "datafile/data_file.h"
#include "quer4/quer4.h"

namespace py = pybind11;

namespace quer4_python {

void bind_library(py::module_& m) {
  m.def("version", [] { return std::string(quer4::version()); });
  m.attr("max_samples") = quer4::max_samples;
  // (code, name, message) of every status, ok first.
  m.def("statuses", [] {
    std::vector<std::tuple<int, std::string, std::string>> all;
    for (const quer4::Status s :
         {quer4::Status::ok, quer4::Status::no_samples, quer4::Status::no_time_span,
          quer4::Status::constant_signal, quer4::Status::arithmetic, quer4::Status::no_extremum,
          quer4::Status::gap}) {
      all.emplace_back(static_cast<int>(s), quer4::status_name(s), quer4::status_message(s));
    }
    return all;
  });
  // (bit, name, advice) of every warning, in the order of the warnings column.
  m.def("warnings", [] {
    std::vector<std::tuple<std::uint32_t, std::string, std::string>> all;
    for (const quer4::Warning w : quer4::all_warnings) {
      all.emplace_back(static_cast<std::uint32_t>(w), quer4::warning_name(w),
                       quer4::warning_advice(w));
    }
    return all;
  });
}

}  // namespace quer4_python
