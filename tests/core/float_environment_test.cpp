// Every public call gives the program's bits whatever floating-point
// environment its caller set, and gives that environment back as it was.
#include <fenv.h>  // feenableexcept
#include <fpu_control.h>
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "noisy_series.h"
#include "quer4/quer4.h"

namespace {

// What a caller may have set before calling the library.
struct CallerEnvironment {
  // Printed with a failed check, so the output tells which row of kEnvironments was set.
  const char* what;
  int unmasked = 0;                         // exceptions unmasked by feenableexcept
  int rounding = FE_TONEAREST;              // rounding mode of both units
  // _FPU_EXTENDED has both bits of the precision field set, so enter() can also use it as that
  // field's mask.
  fpu_control_t precision = _FPU_EXTENDED;  // x87 precision control
  // A setting of its own, because FE_ALL_EXCEPT does not contain the denormal-operand exception
  // and feenableexcept cannot unmask it.
  bool denormal_unmasked = false;           // the x87 and SSE denormal-operand traps too
  unsigned flush = 0;                       // MXCSR: flush to zero, denormals are zero
  int raised = 0;                           // flags raised before the call
};

// MXCSR bits. A mask bit suppresses its trap while set, so the denormal trap is armed by clearing
// kMxcsrDenormalMask, while the other two act when set.
constexpr unsigned kMxcsrFlushToZero = 0x8000;
constexpr unsigned kMxcsrDenormalsAreZero = 0x0040;
constexpr unsigned kMxcsrDenormalMask = 0x0100;

// Members a row leaves out keep their defaults, so a failing row points at what it names. The last
// row combines settings but raises no flags beforehand.
const CallerEnvironment kEnvironments[] = {
    {.what = "the program's own"},
    {.what = "flags raised", .raised = FE_ALL_EXCEPT},
    {.what = "invalid, division by zero and overflow unmasked",
     .unmasked = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW},
    {.what = "every exception unmasked", .unmasked = FE_ALL_EXCEPT, .denormal_unmasked = true},
    {.what = "rounding upward", .rounding = FE_UPWARD},
    {.what = "rounding downward", .rounding = FE_DOWNWARD},
    {.what = "rounding toward zero", .rounding = FE_TOWARDZERO},
    {.what = "x87 single precision", .precision = _FPU_SINGLE},
    {.what = "x87 double precision", .precision = _FPU_DOUBLE},
    {.what = "flush to zero, denormals are zero",
     .flush = kMxcsrFlushToZero | kMxcsrDenormalsAreZero},
    {.what = "all at once",
     .unmasked = FE_ALL_EXCEPT,
     .rounding = FE_UPWARD,
     .precision = _FPU_SINGLE,
     .denormal_unmasked = true,
     .flush = kMxcsrFlushToZero | kMxcsrDenormalsAreZero},
};

// Sets the calling thread's environment to the row. The order matters: the default environment
// comes first, to drop what an earlier row left and mask every exception, and the traps are armed
// last.
void enter(const CallerEnvironment& e) {
  std::fesetenv(FE_DFL_ENV);
  // Done while all exceptions are still masked; with one unmasked, raising its flag would trap
  // here.
  std::feraiseexcept(e.raised);
  std::fesetround(e.rounding);
  fpu_control_t cw;
  _FPU_GETCW(cw);
  // Clears the precision field before setting it. For double precision, 0x37f becomes 0x07f and
  // then 0x27f, with the masks and rounding bits kept.
  cw = static_cast<fpu_control_t>((cw & ~_FPU_EXTENDED) | e.precision);
  if (e.denormal_unmasked) cw = static_cast<fpu_control_t>(cw & ~_FPU_MASK_DM);
  _FPU_SETCW(cw);
  // Read after fesetround and feraiseexcept, so the rounding mode and flags they put in MXCSR are
  // carried over.
  unsigned mxcsr = _mm_getcsr() | e.flush;
  if (e.denormal_unmasked) mxcsr &= ~kMxcsrDenormalMask;
  _mm_setcsr(mxcsr);
  // Clears only mask bits in both units, so the precision, rounding and flush settings made above
  // stay.
  feenableexcept(e.unmasked);
}

// Everything of the environment a call could change: both units' control
// words and both units' flags.
struct EnvironmentWords {
  fpu_control_t x87_control;
  std::uint16_t x87_flags;
  // Control bits and exception flags of the SSE unit share this one register, so it needs no
  // separate flags member.
  unsigned mxcsr;
  bool operator==(const EnvironmentWords&) const = default;
};

EnvironmentWords environment_words() {
  EnvironmentWords w{};
  _FPU_GETCW(w.x87_control);
  // The no-wait form stores the status word without first checking for a pending unmasked
  // exception, so reading the flags cannot itself trap.
  __asm__ volatile("fnstsw %0" : "=m"(w.x87_flags));
  // Keeps the six exception flags. The condition codes and stack top in the same word change with
  // ordinary x87 work and would make equal environments look different.
  w.x87_flags &= 0x3f;
  w.mxcsr = _mm_getcsr();
  return w;
}

// Comparing bits instead of values lets a NaN equal the same NaN and tells -0 from +0. The status
// must stay first: the test reads it at index 0.
std::vector<std::uint32_t> result_bits(const quer4::Result& r) {
  std::vector<std::uint32_t> b = {
      static_cast<std::uint32_t>(r.status),
      static_cast<std::uint32_t>(r.code),
      static_cast<std::uint32_t>(r.stage),
      std::bit_cast<std::uint32_t>(r.to),
      std::bit_cast<std::uint32_t>(r.e_to),
      std::bit_cast<std::uint32_t>(r.timing_error),
      r.flipped,
      static_cast<std::uint32_t>(r.samples_used),
      static_cast<std::uint32_t>(r.grid),
      static_cast<std::uint32_t>(r.extremum_synapses),
      std::bit_cast<std::uint32_t>(r.residual_entropy),
  };
  for (float v : r.signal_times) b.push_back(std::bit_cast<std::uint32_t>(v));
  for (float v : r.signal_values) b.push_back(std::bit_cast<std::uint32_t>(v));
  return b;
}

// Low word first: 1.0, which is 0x3FF0000000000000, gives 0 and then 0x3FF00000.
void append_bits(std::vector<std::uint32_t>& b, double v) {
  const auto u = std::bit_cast<std::uint64_t>(v);
  b.push_back(static_cast<std::uint32_t>(u));
  b.push_back(static_cast<std::uint32_t>(u >> 32));
}

std::vector<std::uint32_t> cycle_bits(const std::vector<quer4::CycleResult>& cycles) {
  std::vector<std::uint32_t> b;
  for (const quer4::CycleResult& c : cycles) {
    b.push_back(static_cast<std::uint32_t>(c.cycle));
    b.push_back(static_cast<std::uint32_t>(c.coverage));
    append_bits(b, c.to_time);
    append_bits(b, c.o_c);
    const std::vector<std::uint32_t> r = result_bits(c.result);
    b.insert(b.end(), r.begin(), r.end());
  }
  return b;
}

// A noisy dip every period of 1, at 0.3 into it, over ten periods.
struct PeriodicSeries {
  std::vector<double> t;
  std::vector<float> y;
};

PeriodicSeries periodic_dips(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 10.0);
  std::normal_distribution<double> noise(0.0, 0.01);
  PeriodicSeries s;
  for (int i = 0; i < 1500; ++i) {
    const double t = unit(rng);
    // Signed distance to the nearest dip, from -0.5 to 0.5. For t = 7.35 it is 7.05 - 7 = 0.05,
    // one dip width, where the value before noise is 1 - 0.3 * exp(-0.5), about 0.818.
    const double from_dip = t - 0.3 - std::round(t - 0.3);
    s.t.push_back(t);
    s.y.push_back(
        static_cast<float>(1.0 - 0.3 * std::exp(-0.5 * std::pow(from_dip / 0.05, 2)) + noise(rng)));
  }
  return s;
}

// Each public entry point, as the bits of what it gives, on series that
// reach each kind of end: a result, the timing error, the fit, the
// conditions the road meets by overflow, 0/0 and a rising series, and the
// extrema of a long series with their ephemeris.
struct Call {
  const char* what;
  std::function<std::vector<std::uint32_t>()> run;
};

// Runs each call once in the default environment to record its bits, then again in each
// environment, comparing both the bits and the environment words around the call.
TEST(FloatEnvironment, EveryCallGivesTheProgramsBitsAndTheCallersEnvironmentBack) {
  const Samples dip = noisy_series(11, 300, 0.45, 0.5);
  const Samples small_dip = noisy_series(12, 60, 0.55, 0.4);
  const Samples peak = noisy_series(13, 120, 0.3, -0.5);
  const Samples rising = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
  // Neighbouring values differ by twice FLT_MAX, which a float cannot hold.
  const Samples beyond_float = {{1, 2, 3}, {-FLT_MAX, FLT_MAX, -FLT_MAX}};
  const Samples constant = {{1, 2, 3}, {5, 5, 5}};
  const PeriodicSeries cycles = periodic_dips(14);
  const quer4::Ephemeris ephemeris{.t0 = 0.3, .period = 1.0};
  std::fesetenv(FE_DFL_ENV);
  // Computed once, in the default environment, so the fit_ephemeris call gets the same input under
  // each environment.
  const std::vector<quer4::CycleResult> found = quer4::extrema(cycles.t, cycles.y, {}, ephemeris);
  // Without enough cycles that succeed, the calls on this series would compare little more than
  // failures, so the test stops here.
  ASSERT_GE(std::count_if(
                found.begin(), found.end(),
                [](const quer4::CycleResult& c) { return c.result.status == quer4::Status::ok; }),
            5);
  // The samples are captured by reference and must outlive the calls; the options are copied,
  // since the parameter o is gone once estimate returns.
  const auto estimate = [](const Samples& s, quer4::Options o = {}) {
    return [&s, o] { return result_bits(quer4::estimate(s.t, s.y, o)); };
  };
  // Rows 3 and 4 are checked by index below, so a row added before them shifts those checks.
  const Call calls[] = {
      {"estimate, a dip", estimate(dip)},
      {"estimate, a peak sought as a maximum",
       estimate(peak, {.extremum = quer4::Extremum::maximum})},
      {"estimate, the timing error", estimate(small_dip, {.timing_error = true})},
      {"estimate, a rising series", estimate(rising)},
      {"estimate, values at the float range's ends", estimate(beyond_float)},
      {"estimate, a constant series", estimate(constant)},
      {"estimate, the fit with its timing error",
       estimate(dip, {.timing_error = true, .method = quer4::Method::fit})},
      {"timing_error_measures",
       [&] {
         quer4::TimingErrorMeasures m;
         // A braced list is evaluated from left to right, so the call has filled m before m.to and
         // m.span are read. In a function's argument list that order would not hold.
         std::vector<std::uint32_t> b = {
             quer4::timing_error_measures(small_dip.t, small_dip.y, {}, m),
             std::bit_cast<std::uint32_t>(m.to), std::bit_cast<std::uint32_t>(m.span)};
         for (const float v : m.values) b.push_back(std::bit_cast<std::uint32_t>(v));
         return b;
       }},
      {"fit_error_measures",
       [&] {
         quer4::FitErrorMeasures m;
         std::vector<std::uint32_t> b = {quer4::fit_error_measures(dip.t, dip.y, {}, m),
                                         std::bit_cast<std::uint32_t>(m.to),
                                         std::bit_cast<std::uint32_t>(m.timing_error)};
         append_bits(b, m.raw_error);
         for (const double v : m.values) append_bits(b, v);
         return b;
       }},
      {"extrema", [&] { return cycle_bits(quer4::extrema(cycles.t, cycles.y, {}, ephemeris)); }},
      {"plan_cycles and estimate_cycle",
       [&] {
         const quer4::CyclePlan plan = quer4::plan_cycles(cycles.t, cycles.y, {}, ephemeris);
         // These bits are compared with this same pair of calls in the default environment, not
         // with those of extrema.
         std::vector<quer4::CycleResult> each;
         for (std::size_t w = 0; w < plan.windows.size(); ++w) {
           each.push_back(quer4::estimate_cycle(plan, w));
         }
         return cycle_bits(each);
       }},
      {"default_window",
       [&] {
         std::vector<std::uint32_t> b;
         // Copied on each run, so the shared series stays the same whatever the call does with its
         // arguments.
         std::vector<double> t = cycles.t;
         std::vector<float> y = cycles.y;
         append_bits(b, quer4::default_window(t, y, ephemeris, quer4::Extremum::minimum));
         return b;
       }},
      {"fit_ephemeris",
       [&] {
         const quer4::EphemerisFit f = quer4::fit_ephemeris(found);
         std::vector<std::uint32_t> b = {f.ok, static_cast<std::uint32_t>(f.n), f.weighted};
         for (double v : {f.t0, f.period, f.e_t0, f.e_period, f.covariance, f.chi2_dof}) {
           append_bits(b, v);
         }
         return b;
       }},
  };

  std::vector<std::vector<std::uint32_t>> program_bits;
  for (const Call& call : calls) program_bits.push_back(call.run());
  // Confirms that these two series do end in the failures they were chosen for; otherwise the runs
  // below would miss those paths.
  EXPECT_EQ(program_bits[3][0], static_cast<std::uint32_t>(quer4::Status::no_extremum));
  EXPECT_EQ(program_bits[4][0], static_cast<std::uint32_t>(quer4::Status::arithmetic));

  for (const CallerEnvironment& environment : kEnvironments) {
    for (std::size_t i = 0; i < std::size(calls); ++i) {
      // Entered afresh for each call, because the environment is reset after each one.
      enter(environment);
      // Taken after enter(), so the call is held to the words actually in force, not to those the
      // row asked for.
      const EnvironmentWords before = environment_words();
      const std::vector<std::uint32_t> bits = calls[i].run();
      const EnvironmentWords after = environment_words();
      // Back to the default before the checks, so that comparing and printing run with no traps
      // armed and normal rounding. Both sets of words are already saved.
      std::fesetenv(FE_DFL_ENV);
      EXPECT_EQ(bits, program_bits[i]) << environment.what << ": " << calls[i].what;
      EXPECT_TRUE(after == before)
          << environment.what << ": " << calls[i].what << std::hex << "\n x87 control "
          << before.x87_control << " -> " << after.x87_control << ", x87 flags " << before.x87_flags
          << " -> " << after.x87_flags << ", mxcsr " << before.mxcsr << " -> " << after.mxcsr;
    }
  }
}

}  // namespace
