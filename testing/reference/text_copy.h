#pragma once

#include <cstdlib>
#include <memory>

namespace tindral_test {

// The oracle's own copy of a cell text, released with the standard release on every path.
using TextCopy = std::unique_ptr<char, decltype(&std::free)>;

// Duplicates `text` with the standard string duplication. Throws std::bad_alloc when the copy
// cannot be made, so a caller never hands the server a null.
TextCopy CopyText(const char* text);

// An empty holder, for a copy that a step may or may not make.
inline TextCopy NoText() { return TextCopy(nullptr, &std::free); }

}  // namespace tindral_test
