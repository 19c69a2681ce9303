#include "sort/compare_text.h"

namespace tindral {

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

}  // namespace tindral
