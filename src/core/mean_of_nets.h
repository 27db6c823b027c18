// The mean output of a calibration's small nets: each two layers of tanh
// units and one linear output, on standardized inputs z.  The nets' timing
// error (timing_error_net.h) and the fit's (fit_error_calibration.h) are
// read off such nets; Real is the type each evaluates them in.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace quer4::detail {

template <typename T, std::size_t n>
using NetArray = std::array<T, n>;

template <typename Real, std::size_t nets, std::size_t inputs, std::size_t hidden>
Real mean_of_nets(const NetArray<NetArray<NetArray<float, hidden>, inputs>, nets>& first_weight,
                  const NetArray<NetArray<float, hidden>, nets>& first_bias,
                  const NetArray<NetArray<NetArray<float, hidden>, hidden>, nets>& second_weight,
                  const NetArray<NetArray<float, hidden>, nets>& second_bias,
                  const NetArray<NetArray<float, hidden>, nets>& output_weight,
                  const NetArray<float, nets>& output_bias, const NetArray<Real, inputs>& z) {
  Real total = 0;
  for (std::size_t net = 0; net < nets; ++net) {
    NetArray<Real, hidden> first, second;
    for (std::size_t j = 0; j < hidden; ++j) {
      Real sum = first_bias[net][j];
      for (std::size_t i = 0; i < inputs; ++i) sum += Real(first_weight[net][i][j]) * z[i];
      first[j] = std::tanh(sum);
    }
    for (std::size_t j = 0; j < hidden; ++j) {
      Real sum = second_bias[net][j];
      for (std::size_t i = 0; i < hidden; ++i) sum += Real(second_weight[net][i][j]) * first[i];
      second[j] = std::tanh(sum);
    }
    Real out = output_bias[net];
    for (std::size_t i = 0; i < hidden; ++i) out += Real(output_weight[net][i]) * second[i];
    total += out;
  }
  return total / Real(nets);
}

}  // namespace quer4::detail
