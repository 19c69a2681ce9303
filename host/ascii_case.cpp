/*
 * Folds A-Z by arithmetic on single bytes, whatever the locale, and builds both the comparison and
 * the folded copy on that.
 */
#include "host/ascii_case.h"

namespace standin {

namespace {
// 'Q' becomes 'q'; a byte such as 0xE9 stays unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string LowerAscii(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = Lower(c);
  return folded;
}

}  // namespace standin
