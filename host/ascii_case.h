#pragma once

#include <string>
#include <string_view>

namespace standin {

// True when the texts are equal once ASCII letters are folded; the server matches attribute and
// column names this way.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// The text with A-Z folded to a-z, so that names that match ignoring case are equal.
std::string LowerAscii(std::string_view text);

}  // namespace standin
