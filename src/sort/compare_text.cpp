#include "sort/compare_text.h"

namespace {

// Folds only the ASCII capitals; every other byte, 0x80 and up included, stays as it is.
unsigned char FoldCase(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

}  // namespace

int CompareTextNoCase(const char* a, const char* b) {
  const auto* left = reinterpret_cast<const unsigned char*>(a);
  const auto* right = reinterpret_cast<const unsigned char*>(b);
  for (;; ++left, ++right) {
    if (*left == *right) {
      if (*left == '\0') return 0;
      continue;
    }
    // The terminating zero takes part like any byte, so a prefix sorts first.
    const unsigned char l = FoldCase(*left);
    const unsigned char r = FoldCase(*right);
    if (l != r) return l < r ? -1 : 1;
  }
}
