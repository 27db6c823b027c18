// Prints the time of extremum and its error for two columns, time and value,
// read from the file named (or from standard input).
#include <quer4/quer4.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

int main(int argc, char** argv) {
  std::ifstream file(argc > 1 ? argv[1] : "");
  std::istream& in = argc > 1 ? file : std::cin;
  std::vector<float> t, y;
  for (float a, b; in >> a >> b;) t.push_back(a), y.push_back(b);

  const quer4::Result r = quer4::estimate(t, y, {.k = 0.4f});
  if (r.status != quer4::Status::ok) return std::fprintf(stderr, "no result: %d\n", r.code), 1;
  std::printf("To = %.7g  e(To) = %.7g\n", r.to, r.e_to);
}
