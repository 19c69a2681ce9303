#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the fuzzer on an outcome that breaks a promise, so that libFuzzer keeps the input.
[[noreturn]] inline void Mismatch(const char* what) {
  std::fprintf(stderr, "mismatch: %s\n", what);
  std::abort();
}
