// The data-file reader's rate per byte on long files against short ones, in
// one alternating run: for each written form, rounds that read 512-sample
// files and rounds that read 5,000-sample files take turns, and the ratio of
// their bytes per second is printed with its range over the rounds.
//
//   build/bench/reader_rate [seconds per round, default 0.2]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "datafile/data_file.h"

namespace {

// One file in memory, handed out as many times as asked.
class OneFile final : public datafile::FileSource {
 public:
  std::string text;
  bool read_file(const std::string&, std::string& bytes, datafile::FileFailure&) override {
    bytes.assign(text);
    return true;
  }
};

struct Form {
  const char* name;
  const char* header;
  const char* line;  // printf format of a sample: time, value, error
  const char* columns;
};

std::string file_text(const Form& f, int n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::string text = f.header;
  char buf[128];
  for (int i = 0; i < n; ++i) {
    const double x = u(rng);
    std::snprintf(buf, sizeof buf, f.line, 2460123.0 + x,
                  10.0 - std::exp(-50.0 * (x - 0.5) * (x - 0.5)), 0.01 + 0.001 * u(rng));
    text += buf;
  }
  return text;
}

// Bytes per second of reading the text over about `seconds`.
double rate(OneFile& source, const datafile::ReadOptions& options, double seconds) {
  datafile::Reader reader(source);
  datafile::Samples samples;
  datafile::ReadError error;
  std::size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0.0;
  while (elapsed < seconds) {
    for (int i = 0; i < 8; ++i) {
      if (!reader.read("f", options, samples, error)) {
        std::fprintf(stderr, "refused: %s\n", error.message.c_str());
        std::exit(1);
      }
      bytes += source.text.size();
    }
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return double(bytes) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0.2;
  const Form forms[] = {
      {"quer4's form (blanks)", "", "%.6f %.5f\n", nullptr},
      {"CSV with a header, three columns", "time,flux,flux_err\n", "%.6f,%.5f,%.4f\n",
       "time,flux,flux_err"},
      {"comments and tabs", "# a night\n# time value\n", "%.6f\t%.5f\t%.4f\n", nullptr},
  };
  std::mt19937_64 rng(12);
  std::printf("%-34s %12s %12s %8s %16s\n", "form", "512: MB/s", "5000: MB/s", "ratio",
              "range (rounds)");
  for (const Form& f : forms) {
    datafile::ReadOptions options;
    if (f.columns != nullptr) {
      datafile::Columns c;
      std::string why;
      datafile::parse_columns(f.columns, c, why);
      options.columns = c;
    }
    OneFile short_file, long_file;
    short_file.text = file_text(f, 512, rng);
    long_file.text = file_text(f, 5000, rng);
    std::vector<double> ratios;
    double short_sum = 0.0, long_sum = 0.0;
    for (int round = 0; round < 6; ++round) {
      const double s = rate(short_file, options, seconds);
      const double l = rate(long_file, options, seconds);
      ratios.push_back(l / s);
      short_sum += s;
      long_sum += l;
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-34s %12.1f %12.1f %8.3f %7.3f .. %5.3f\n", f.name, short_sum / 6 / 1e6,
                long_sum / 6 / 1e6, long_sum / short_sum, ratios.front(), ratios.back());
  }
}
