/*
 * Duplicates a text on the heap; strdup's block must go back through free.
 */
#include "support/reference/text_copy.h"

#include <cstring>
#include <new>

TextCopy CopyText(const char* text) {
#ifdef _WIN32
  char* copy = _strdup(text);
#else
  char* copy = strdup(text);
#endif
  if (copy == nullptr) throw std::bad_alloc();
  return TextCopy(copy, &std::free);
}
