#pragma once

#include <string_view>

namespace standin {

// True when the texts are equal once ASCII letters are folded; the server matches attribute and
// column names this way.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace standin
