// Every fixed text of the program: banner, memory-parameter box, verse,
// prompts, progress line, results report labels, messages.
#pragma once

#include <string_view>

namespace texts {

// One text a line, as they appear.
// clang-format off
inline constexpr std::string_view BANNER[] = {
    "*================== QUERVALD ====================*",
    "| Laterally Connected Hetero-Associative Memory  |",
    "| (HAM) Artificial Neural Net Searching for the  |",
    "| Time of Extremum of a Randomly Sampled Noisy   |",
    "| Time Series.                                   |",
    "*------------------------------------------------*",
    "| quer4 release 1.0, the quer4 developers, 2026  |",
    "*================================================*",
};

// Each element is one console line, borders included. write_lines takes the array's length from
// its type, so a line added here is printed with no other change, provided it is 43 characters
// wide.
inline constexpr std::string_view MEMORY_BOX[] = {
    "*----------- MEMORY PARAMETER ------------*",
    "| The memory parameter is of foundamental |",
    "| importance in order order to obtain an  |",
    "| effective signal recognition.           |",
    "| Setting up the memory parameter to k=1  |",
    "| we have no signal recognition.          |",
    "| Setting up k=0 we have total inihibition|",
    "| of the incoming signal.                 |",
    "| The default choice is k=0.5, but k=0.4  |",
    "| seems to be he best choice here.        |",
    "*-----------------------------------------*",
};

// Four lines about the quiet valley the program is named after.
inline constexpr std::string_view VERSE[] = {
    "             Down in the valley the river sleeps,",
    "             the alders lean where the fog creeps;",
    "             no bell, no voice, no wind",
    "             and dusk lies softly on the stone.",
};

// A single space, not an empty text; run_sequence, write_banner and write_results_report write it
// as a record of its own to set blocks apart.
inline constexpr std::string_view BLANK = " ";

// The blank after the colon belongs to the prompt and is counted in its checked length: 20
// characters and the blank make 21.
inline constexpr std::string_view INPUT_PROMPT = "Input Data Filename: ";
inline constexpr std::string_view OUTPUT_PROMPT = "Output Data Filename: ";
inline constexpr std::string_view SIGNAL_PROMPT = "Recognized Signal Filename: ";
inline constexpr std::string_view MEMORY_PROMPT = "Enter the Memory Parameter [0<K<1]: ";

// Written before the input data file is opened, so a failure to open or read that file is reported
// after this line.
inline constexpr std::string_view PROGRESS = "       Doing neural processing...";

// The results report.
inline constexpr std::string_view RULE = "--------------------------------------------------";
// Frames the To and e(To) block, while RULE opens the section of each net; both are as wide as the
// banner.
inline constexpr std::string_view DOUBLE_RULE = "==================================================";
inline constexpr std::string_view HAM_TITLE = "        SIGNAL RECOGNITION H.A.M. NET";
inline constexpr std::string_view EXTREMUM_TITLE = "             EXTREMUM FINDING NET";
inline constexpr std::string_view RESULTS_TITLE = "             OPTIMAL RESULTS ";
// The blank before the colon makes up for "Input" being one letter shorter than "Hidden" and
// "Output". This label and OUTPUT_NEURONS serve both nets, so a new wording shows in both
// sections.
inline constexpr std::string_view INPUT_NEURONS = "Number of Input Neurons : ";
inline constexpr std::string_view HIDDEN_NEURONS = "Number of Hidden Neurons: ";
inline constexpr std::string_view OUTPUT_NEURONS = "Number of Output Neurons: ";
inline constexpr std::string_view SYNAPSES = "Total Number of Synapses: ";
// The leading blanks here and in EXTREMUM_ERROR put both equals signs in column 30.
inline constexpr std::string_view TIME_OF_EXTREMUM = "      Time of Extremum:    To=";
inline constexpr std::string_view EXTREMUM_ERROR = " Error on the Extremum: e(To)=";

// Reached only after both output files are closed; a run that ends in report_condition never gets
// here.
inline constexpr std::string_view STOP_MESSAGE = "*** Program QUERVALD executed!! ***";

// The run's own error reports, about the data of the input data file NAME.
inline constexpr std::string_view NO_SAMPLES = "No samples in input data file ";
// The file name goes between the two halves, so the blank ending this one and the blank opening
// the next keep it apart from the words.
inline constexpr std::string_view NO_TIME_SPAN_BEFORE = "Samples of input data file ";
inline constexpr std::string_view NO_TIME_SPAN_AFTER =
    " span no time: at least two distinct times are needed";
inline constexpr std::string_view CONSTANT_BEFORE = "Signal of input data file ";
inline constexpr std::string_view CONSTANT_AFTER = " is constant: no extremum to find";
inline constexpr std::string_view OVERFLOW = "Floating-point overflow on the data of input data file ";
// The two literals join into one text; the blank after "lower" separates it from "end". It is the
// one condition report that names no file.
inline constexpr std::string_view NO_EXTREMUM =
    "No extremum found: no interior point of the recognized signal lies at or below its lower "
    "end";

// clang-format on

namespace code {
// report_condition passes the numeric value of quer4::Status, so changing a number here does not
// change the code it passes.
inline constexpr int no_samples = 2001;
inline constexpr int no_time_span = 2002;
inline constexpr int constant_signal = 2003;
inline constexpr int arithmetic_overflow = 2004;
inline constexpr int no_extremum = 2005;
}  // namespace code

// The lengths the layouts rely on.
template <std::size_t N>
constexpr bool all_of_length(const std::string_view (&lines)[N], std::size_t length) {
  // size() counts bytes without a terminating null, so a character outside ASCII would count more
  // than once in UTF-8.
  for (const std::string_view line : lines) {
    if (line.size() != length) return false;
  }
  return true;
}
// Editing a line means adjusting its padding: release 1.10 in place of 1.0 needs one blank fewer
// before the right border, or the build stops.
static_assert(all_of_length(BANNER, 50));
static_assert(all_of_length(MEMORY_BOX, 43));
// The verse has no border, so each line has its own length: the first is 13 blanks and 36
// characters, 49.
static_assert(VERSE[0].size() == 49 && VERSE[1].size() == 50 && VERSE[2].size() == 39 &&
              VERSE[3].size() == 47);
static_assert(INPUT_PROMPT.size() == 21 && OUTPUT_PROMPT.size() == 22 &&
              SIGNAL_PROMPT.size() == 28 && MEMORY_PROMPT.size() == 36);
static_assert(PROGRESS.size() == 33 && STOP_MESSAGE.size() == 35);
static_assert(RULE.size() == 50 && DOUBLE_RULE.size() == 50 && HAM_TITLE.size() == 37 &&
              EXTREMUM_TITLE.size() == 33 && RESULTS_TITLE.size() == 29);
// Equal lengths let the four counts follow their labels at the same column.
static_assert(INPUT_NEURONS.size() == 26 && HIDDEN_NEURONS.size() == 26 &&
              OUTPUT_NEURONS.size() == 26 && SYNAPSES.size() == 26);
static_assert(TIME_OF_EXTREMUM.size() == 30 && EXTREMUM_ERROR.size() == 30);

}  // namespace texts
