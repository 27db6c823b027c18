// The baseline of the whole-process benchmark: a C++ program built like
// quer4 that only prints one line, through the C++ library.
#include <iostream>

int main() { std::cout << "one line\n"; }
