// quer4-batch gives what quer4 gives: for every golden case that ends
// normally and for a thousand seeded random files, To and e(To) (through
// quer4's seven-digit fields), the grid size and the recognized-signal file,
// byte for byte, and the code of every file quer4 fails on; with the first
// 512 samples and the file's own float times asked for, as quer4 reads them.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "random_series.h"
#include "run_process.h"
#include "textio/number_text.h"

namespace {

using namespace batch_test;

// What quer4 wrote for one data file.
struct Quer4Run {
  int code = 0;          // 0, or the code of its error report
  std::string to, e_to;  // the fields of the report
  std::string grid;      // its number of HAM input neurons
  std::string signal;    // the recognized-signal file
};

std::string field_after(const std::string& text, const std::string& label) {
  const auto at = text.find(label);
  if (at == std::string::npos) return {};
  const auto start = text.find_first_not_of(' ', at + label.size());
  return text.substr(start, text.find_first_of("\r\n", start) - start);
}

Quer4Run run_quer4(const fs::path& data, const std::string& k, const fs::path& work) {
  fs::remove_all(work);
  fs::create_directories(work);
  fs::copy_file(data, work / "data.txt");
  write_file(work / "answers", "data.txt\nout.txt\nrec.txt\n" + k + "\n");
  const ProcessRun r = run({QUER4_BINARY}, work, work / "answers");
  Quer4Run q;
  const std::string code = field_after(r.out, "Error Code");
  if (!code.empty()) q.code = std::stoi(code);
  const std::string out = read_file(work / "out.txt");
  q.to = field_after(out, "To=");
  q.e_to = field_after(out, "e(To)=");
  q.grid = field_after(out, "Number of Input Neurons :");
  q.signal = read_file(work / "rec.txt");
  return q;
}

// quer4's field for the shortest digits of a float.
std::string seven_digits(const std::string& shortest) {
  float v = 0;
  const auto r = std::from_chars(shortest.data(), shortest.data() + shortest.size(), v);
  if (r.ec != std::errc() || r.ptr != shortest.data() + shortest.size()) return "unreadable";
  char field[32];
  const std::string text(field, static_cast<std::size_t>(format_real(v, field)));
  return text.substr(text.find_first_not_of(' '));
}

struct Case {
  std::string name;
  fs::path data;
  std::string k;  // as typed to quer4
};

// Each golden case that ends normally: its one data file and its memory
// parameter, the fourth answer.  QUER4_IDENTITY_CASES names another folder of
// cases of the same layout to check instead (cases whose input is not one
// file are left out there).
std::vector<Case> golden_cases() {
  const char* other = std::getenv("QUER4_IDENTITY_CASES");
  const fs::path root = other != nullptr ? fs::path(other) : fs::path(QUER4_CASES);
  std::vector<Case> cases;
  for (const auto& dir : fs::directory_iterator(root)) {
    if (read_file(dir.path() / "expect" / "exit").substr(0, 1) != "0") continue;
    // The data file is in input/, or in feed/ when the case feeds it through a FIFO.
    std::vector<fs::path> inputs;
    bool only_files = true;
    for (const char* where : {"input", "feed"}) {
      if (!fs::exists(dir.path() / where)) continue;
      for (const auto& f : fs::directory_iterator(dir.path() / where)) {
        inputs.push_back(f.path());
        only_files = only_files && f.is_regular_file();
      }
    }
    const std::vector<std::string> answers = lines_of(read_file(dir.path() / "stdin"));
    if (inputs.size() != 1 || !only_files || answers.size() < 4) {
      if (other != nullptr) continue;
      ADD_FAILURE() << dir.path() << ": not one data file and four answers";
      continue;
    }
    std::string k = answers[3];
    if (!k.empty() && k.back() == '\r') k.pop_back();
    cases.push_back({dir.path().filename().string(), inputs[0], k});
  }
  return cases;
}

// Runs quer4-batch once per memory parameter on all the cases, and quer4 on
// each; compares them.  Returns the number of cases that ended normally.
int compare_with_quer4(const std::vector<Case>& cases, const fs::path& tmp) {
  std::map<std::string, std::vector<std::size_t>> by_k;
  for (std::size_t i = 0; i < cases.size(); ++i) by_k[cases[i].k].push_back(i);
  int normal = 0;
  for (const auto& [k, indices] : by_k) {
    const fs::path sig = tmp / "sig";
    fs::remove_all(sig);
    fs::create_directories(sig);
    // The data files under names of their own, so that the signal files differ.
    // quer4 reads at most 512 samples of a file and keeps its float times.
    std::vector<std::string> args{QUER4_BATCH, "--format",     "tsv",        "--any-k",       "-k",
                                  k,           "--signal-dir", sig.string(), "--max-samples", "512",
                                  "--epoch",   "none"};
    for (const std::size_t i : indices) {
      const fs::path named = tmp / ("f" + std::to_string(i) + ".dat");
      fs::copy_file(cases[i].data, named, fs::copy_options::overwrite_existing);
      args.push_back(named.string());
    }
    const ProcessRun batch = run(args, tmp);
    const std::vector<std::string> lines = lines_of(batch.out);
    EXPECT_EQ(lines.size(), indices.size() + 1) << batch.err;
    if (lines.size() != indices.size() + 1) continue;
    for (std::size_t j = 0; j < indices.size(); ++j) {
      const Case& c = cases[indices[j]];
      SCOPED_TRACE(c.name);
      const Quer4Run q = run_quer4(c.data, k, tmp / "quer4");
      const std::vector<std::string> f = split(lines[j + 1], '\t');
      EXPECT_EQ(f.size(), 15u) << lines[j + 1];
      if (f.size() != 15u) continue;
      EXPECT_EQ(std::stoi(f[2]), q.code) << lines[j + 1];
      if (q.code != 0) continue;
      ++normal;
      EXPECT_EQ(f[1], "ok");
      EXPECT_EQ(seven_digits(f[8]), q.to);
      EXPECT_EQ(seven_digits(f[9]), q.e_to);
      EXPECT_EQ(f[6], q.grid);
      EXPECT_EQ(read_file(sig / ("f" + std::to_string(indices[j]) + ".sig")), q.signal);
    }
  }
  return normal;
}

TEST(SameAsQuer4, GoldenCasesThatEndNormally) {
  const TempDir tmp("quer4_batch_identity_golden");
  const std::vector<Case> cases = golden_cases();
  ASSERT_GE(cases.size(), 10u);
  EXPECT_EQ(compare_with_quer4(cases, tmp.path()), static_cast<int>(cases.size()));
}

TEST(SameAsQuer4, AThousandSeededRandomFiles) {
  const TempDir tmp("quer4_batch_identity_random");
  std::mt19937_64 rng(20261222);
  const char* ks[] = {"0.4", "0.2", "0.75", "1"};
  std::vector<Case> cases;
  fs::create_directories(tmp.path() / "data");
  for (int i = 0; i < 1000; ++i) {
    const fs::path data = tmp.path() / "data" / (std::to_string(i) + ".txt");
    write_file(data, random_data_file(rng));
    cases.push_back({"random " + std::to_string(i), data, ks[rng() % 4]});
  }
  const int normal = compare_with_quer4(cases, tmp.path());
  // Most of them give a result; the rest compare their codes.
  EXPECT_GT(normal, 700);
}

}  // namespace
