#pragma once

#include <string>
#include <string_view>

namespace cfxhost {

// Refuses a file written in UTF-16 or UTF-32, known by its byte-order mark or by the NUL bytes
// between the ASCII characters its first line begins with, with an InputError that says what
// the file is and how to convert it: cfxhost reads UTF-8 (and, for CSV, any 8-bit text), and
// many Windows tools write UTF-16 by default.
void RefuseWideText(std::string_view bytes, const std::string& fileName);

}  // namespace cfxhost
