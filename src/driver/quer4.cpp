// quer4: the time of extremum of a randomly sampled noisy time series, and
// its error, from a HAM signal recognition net and an extremum-finding net.
//
// The run is one pass from the banner to the stop message.  run_sequence()
// below is that road, step by step; every stage is a plain function over the
// run's static storage (run_state.h).
#include <cfenv>
#include <csignal>
#include <cstring>
#include <string_view>

#include "driver/grid_size.h"
#include "driver/run_state.h"
#include "driver/texts.h"
#include "extremum/candidates.h"
#include "ham/ham_net.h"
#include "series/grid.h"
#include "series/samples.h"
#include "series/scaling.h"
#include "textio/records.h"
#include "textio/run_end.h"
#include "textio/sample_reader.h"
#include "textio/units.h"

namespace {

RunState run;

std::string_view name_of(const char (&text)[FILE_NAME_LENGTH]) {
  return std::string_view(text, FILE_NAME_LENGTH);
}

std::string_view input_name() { return run.input_unit_name; }

template <std::size_t N>
void write_lines(int unit, const std::string_view (&lines)[N]) {
  for (const std::string_view line : lines) list_write(unit, {line});
}

void write_banner(int unit) {
  list_write(unit, {texts::BLANK});
  write_lines(unit, texts::BANNER);
  list_write(unit, {texts::BLANK});
}

void write_results_report(int unit) {
  const ExtremumNetSizes& sizes = run.extremum.sizes;
  list_write(unit, {texts::RULE});
  list_write(unit, {texts::HAM_TITLE});
  list_write(unit, {texts::INPUT_NEURONS, run.ham_input_neurons});
  list_write(unit, {texts::OUTPUT_NEURONS, run.ham_output_neurons});
  list_write(unit, {texts::RULE});
  list_write(unit, {texts::EXTREMUM_TITLE});
  list_write(unit, {texts::INPUT_NEURONS, sizes.extremum_input_neurons});
  list_write(unit, {texts::HIDDEN_NEURONS, sizes.extremum_hidden_neurons});
  list_write(unit, {texts::OUTPUT_NEURONS, sizes.extremum_output_neurons});
  list_write(unit, {texts::SYNAPSES, sizes.extremum_synapses});
  list_write(unit, {texts::DOUBLE_RULE});
  list_write(unit, {texts::RESULTS_TITLE});
  list_write(unit, {texts::TIME_OF_EXTREMUM, run.extremum.time_of_extremum});
  list_write(unit, {texts::EXTREMUM_ERROR, run.extremum.extremum_error});
  list_write(unit, {texts::DOUBLE_RULE});
}

// ---- Guards for series without a defined result ----------------------------
// The stages check nothing; the run sequence ends the run before a value
// without meaning could reach a file or a report.

void start_arithmetic_watch() { std::feclearexcept(FE_ALL_EXCEPT); }

// Overflow, invalid operation and division by zero count the moment they
// happen; underflow and inexact results are ordinary rounding.
void check_arithmetic() {
  if (std::fetestexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO) != 0) {
    report_run_error({texts::OVERFLOW, input_name()}, texts::code::arithmetic_overflow, 0);
  }
}

// A zero value range means all grid values were equal before normalising.
void check_value_range() {
  if (run.value_scale.range == 0.0f) {
    report_run_error({texts::CONSTANT_BEFORE, input_name(), texts::CONSTANT_AFTER},
                     texts::code::constant_signal, 0);
  }
}

void check_samples() {
  const SampleSeries& s = run.samples;
  if (s.n_samples == 0) {
    report_run_error({texts::NO_SAMPLES, input_name()}, texts::code::no_samples, 0);
  }
  if (s.t(1) == s.t(s.n_samples)) {
    report_run_error({texts::NO_TIME_SPAN_BEFORE, input_name(), texts::NO_TIME_SPAN_AFTER},
                     texts::code::no_time_span, 0);
  }
}

}  // namespace

[[noreturn]] void run_sequence() {
  // 1. Opening banner.
  write_banner(CONSOLE_UNIT);

  // 2. File names, used only when their files are opened.
  write_prompt(texts::INPUT_PROMPT);
  read_text(run.input_data_filename, FILE_NAME_LENGTH);
  write_prompt(texts::OUTPUT_PROMPT);
  read_text(run.output_data_filename, FILE_NAME_LENGTH);
  write_prompt(texts::SIGNAL_PROMPT);
  read_text(run.recognized_signal_filename, FILE_NAME_LENGTH);

  // 3. Memory parameter, used as read.
  list_write(CONSOLE_UNIT, {texts::BLANK});
  write_lines(CONSOLE_UNIT, texts::MEMORY_BOX);
  write_prompt(texts::MEMORY_PROMPT);
  list_read(CONSOLE_UNIT, {&run.memory_k}, false);

  // 4. Verse and progress line.
  list_write(CONSOLE_UNIT, {texts::BLANK});
  list_write(CONSOLE_UNIT, {texts::BLANK});
  write_lines(CONSOLE_UNIT, texts::VERSE);
  list_write(CONSOLE_UNIT, {texts::BLANK});
  list_write(CONSOLE_UNIT, {texts::BLANK});
  list_write(CONSOLE_UNIT, {texts::PROGRESS});

  // 5, 6. The samples.
  open_unit(INPUT_UNIT, name_of(run.input_data_filename), OpenStatus::old_file);
  std::strcpy(run.input_unit_name, find_unit(INPUT_UNIT)->name);
  load_samples(INPUT_UNIT, run.samples);
  close_unit(INPUT_UNIT);

  // 7. Time ordering.
  SampleSeries& s = run.samples;
  order_by_time(s.t, s.y, s.n_samples);
  check_samples();

  // 8. Grid size.
  run.n_grid = grid_size(s.n_samples);

  // 9. Series preparation.
  start_arithmetic_watch();
  resample_to_grid(s.t, s.y, s.n_samples, run.n_grid, run.tg, run.yg);
  check_arithmetic();
  normalise_range(run.tg, run.n_grid, run.time_scale.minimum, run.time_scale.range);
  check_arithmetic();
  normalise_range(run.yg, run.n_grid, run.value_scale.minimum, run.value_scale.range);
  check_value_range();
  check_arithmetic();
  apply_polarity_rule(run.yg, run.n_grid, run.value_scale, run.flipped);
  check_value_range();  // the flipped values were normalised again
  check_arithmetic();

  // 10. The output data file and its banner.
  open_unit(OUTPUT_UNIT, name_of(run.output_data_filename), OpenStatus::new_file);
  write_banner(OUTPUT_UNIT);

  // 11, 12. The HAM net.
  run.ham_input_neurons = run.n_grid;
  run.ham_output_neurons = run.n_grid;
  ham_recognize(run.memory_k, run.tg, run.yg, run.n_grid, run.residual_entropy);
  check_arithmetic();

  // 13. The extremum-finding net; tg and yg come back in the input's units.
  find_extremum(run.tg, run.yg, run.n_grid, run.time_scale, run.value_scale, run.flipped,
                run.residual_entropy, run.extremum);
  if (run.extremum.sizes.extremum_input_neurons == 0) {
    report_run_error({texts::NO_EXTREMUM}, texts::code::no_extremum, 0);
  }
  check_arithmetic();

  // 14. The recognized-signal file.
  open_unit(SIGNAL_UNIT, name_of(run.recognized_signal_filename), OpenStatus::new_file);
  for (int j = 1; j <= run.n_grid; ++j) list_write(SIGNAL_UNIT, {run.tg(j), run.yg(j)});
  close_unit(SIGNAL_UNIT);

  // 15, 16. The results report, on the console and in the output data file.
  list_write(CONSOLE_UNIT, {texts::BLANK});
  write_results_report(CONSOLE_UNIT);
  write_results_report(OUTPUT_UNIT);
  close_unit(OUTPUT_UNIT);

  // 17. The end.
  stop_run(texts::STOP_MESSAGE);
}

// Starts a run afresh (for in-process runs).
void reset_run() {
  run = RunState{};
  reset_units();
}

#ifndef QUER4_NO_MAIN
int main(int argc, char** argv) {
  // A file size limit must fail the write, to be reported, not kill the run.
  std::signal(SIGXFSZ, SIG_IGN);
  reset_units();
  set_command_line(argc, argv);
  run_sequence();
}
#endif
