#pragma once

#include <string>
#include <string_view>

namespace cfxhost {

// The UTF-8 byte-order mark, which a file may begin with.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Hexadecimal digits for writing a byte: lower case in escapes (\xNN, \u00NN), upper case
// where a message names a byte (0xNN).
inline constexpr char kLowerHexDigits[] = "0123456789abcdef";
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// Refuses a file written in UTF-16 or UTF-32, known by its byte-order mark or by the NUL bytes
// between the ASCII characters its first line begins with, with an BadUseOrInput that says what
// the file is and how to convert it: cfxhost reads UTF-8 (and, for CSV, any 8-bit text), and
// many Windows tools write UTF-16 by default.
void RefuseWideText(std::string_view bytes, const std::string& fileName);

}  // namespace cfxhost
