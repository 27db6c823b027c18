// A second baseline: one line through the C library only, so that the
// linker drops the C++ library and the process starts with the C library alone.
#include <cstdio>

int main() { std::puts("one line"); }
