// quer4: the time of extremum of a randomly sampled noisy time series, and
// its error, from a HAM signal recognition net and an extremum-finding net.
//
// The run is one pass from the banner to the stop message.  run_sequence()
// below is that road, step by step: the dialogue, the files and the reports
// around one call of the estimator library (quer4/quer4.h), whose conditions
// are reported where the run meets them.
#include "quer4/quer4.h"

#include <csignal>
#include <cstring>
#include <span>
#include <string_view>

#include "driver/run_state.h"
#include "driver/texts.h"
#include "series/samples.h"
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
  const quer4::Result& r = run.result;
  list_write(unit, {texts::RULE});
  list_write(unit, {texts::HAM_TITLE});
  list_write(unit, {texts::INPUT_NEURONS, r.ham_input_neurons});
  list_write(unit, {texts::OUTPUT_NEURONS, r.ham_output_neurons});
  list_write(unit, {texts::RULE});
  list_write(unit, {texts::EXTREMUM_TITLE});
  list_write(unit, {texts::INPUT_NEURONS, r.extremum_input_neurons});
  list_write(unit, {texts::HIDDEN_NEURONS, r.extremum_hidden_neurons});
  list_write(unit, {texts::OUTPUT_NEURONS, r.extremum_output_neurons});
  list_write(unit, {texts::SYNAPSES, r.extremum_synapses});
  list_write(unit, {texts::DOUBLE_RULE});
  list_write(unit, {texts::RESULTS_TITLE});
  list_write(unit, {texts::TIME_OF_EXTREMUM, r.to});
  list_write(unit, {texts::EXTREMUM_ERROR, r.e_to});
  list_write(unit, {texts::DOUBLE_RULE});
}

// The report of a series without a defined result.
[[noreturn]] void report_condition(quer4::Status status) {
  const int code = static_cast<int>(status);
  switch (status) {
    case quer4::Status::no_samples:
      report_run_error({texts::NO_SAMPLES, input_name()}, code, 0);
    case quer4::Status::no_time_span:
      report_run_error({texts::NO_TIME_SPAN_BEFORE, input_name(), texts::NO_TIME_SPAN_AFTER}, code,
                       0);
    case quer4::Status::constant_signal:
      report_run_error({texts::CONSTANT_BEFORE, input_name(), texts::CONSTANT_AFTER}, code, 0);
    case quer4::Status::arithmetic:
      report_run_error({texts::OVERFLOW, input_name()}, code, 0);
    case quer4::Status::no_extremum:
    case quer4::Status::ok:
    case quer4::Status::gap:  // only windows of a long series have it
      break;
  }
  report_run_error({texts::NO_EXTREMUM}, code, 0);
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
  load_samples(INPUT_UNIT, &run.samples.t(1), &run.samples.y(1), MAX_SAMPLES,
               run.samples.n_samples);
  close_unit(INPUT_UNIT);

  // 7 to 9, 11 to 13. The estimate: time ordering, grid size, series
  // preparation, the HAM net and the extremum-finding net.  A series that
  // has no result is reported before the output data file exists when the
  // preparation found it, after its banner when a net did.
  const SampleSeries& s = run.samples;
  const auto n = static_cast<std::size_t>(s.n_samples);
  // The times as read, in single precision: no epoch.
  run.result =
      quer4::estimate(std::span(&s.t(1), n), std::span(&s.y(1), n),
                      quer4::Options{.k = run.memory_k, .epoch = {quer4::Epoch::Kind::none, 0.0}});
  const quer4::Result& r = run.result;
  if (r.stage == quer4::Stage::preparation) report_condition(r.status);

  // 10. The output data file and its banner.
  open_unit(OUTPUT_UNIT, name_of(run.output_data_filename), OpenStatus::new_file);
  write_banner(OUTPUT_UNIT);
  if (r.status != quer4::Status::ok) report_condition(r.status);

  // 14. The recognized-signal file, in the input's units and sign.
  open_unit(SIGNAL_UNIT, name_of(run.recognized_signal_filename), OpenStatus::new_file);
  for (std::size_t j = 0; j < static_cast<std::size_t>(r.grid); ++j) {
    list_write(SIGNAL_UNIT, {r.signal_times[j], r.signal_values[j]});
  }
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
  prepare_process();
  reset_units();
  set_command_line(argc, argv);
  run_sequence();
}
#endif
