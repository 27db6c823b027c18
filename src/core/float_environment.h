// The floating-point environment every public call of the library runs in.
//
// The library's bits are those of the program quer4, which runs in the
// environment a program starts with: every exception masked, no flag raised,
// round to nearest, the x87 unit at extended precision, no flush of
// subnormals to zero.  A caller may have set any of these otherwise (unmasked
// exceptions would turn the road's overflow or 0/0 into SIGFPE; another
// rounding mode or precision would change the result's bits), so each public
// entry point holds one of these guards for the whole call:
//
//   Result estimate(...) {
//     const detail::FloatEnvironmentGuard program_environment;
//     ...
//   }
//
// The arithmetic itself must sit in functions the entry point calls (another
// translation unit, as the road is), not beside the guard: the compiler does
// not keep floating-point operations on their side of the environment's
// switch.
#pragma once

#include <cfenv>

namespace quer4::detail {

class FloatEnvironmentGuard {
 public:
  FloatEnvironmentGuard() {
    std::fegetenv(&callers_);
    std::fesetenv(FE_DFL_ENV);
  }
  // The caller's whole environment back: its control words and its flags as
  // they were before the call, none of the call's own.
  ~FloatEnvironmentGuard() { std::fesetenv(&callers_); }

  FloatEnvironmentGuard(const FloatEnvironmentGuard&) = delete;
  FloatEnvironmentGuard& operator=(const FloatEnvironmentGuard&) = delete;

 private:
  std::fenv_t callers_;
};

}  // namespace quer4::detail
