/*
 * Copies a text onto the C heap and hands it out with std::free as its release.
 */
#include "testing/reference/text_copy.h"

#include <cstring>
#include <new>

namespace tindral_test {

TextCopy CopyText(const char* text) {
#ifdef _WIN32
  char* copy = _strdup(text);
#else
  char* copy = strdup(text);
#endif
  if (copy == nullptr) throw std::bad_alloc();
  return TextCopy(copy, &std::free);
}

}  // namespace tindral_test
