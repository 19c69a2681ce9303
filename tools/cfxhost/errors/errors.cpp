/*
 * Builds one-line error reports; Report escapes the joined text as a whole, so a line break in a
 * file name cannot split the line either.
 */
#include "errors/errors.h"

#include <cstdio>

namespace cfxhost {

std::string OneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and pass unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      // Four characters and the NUL: a tab becomes \x09.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      line += escaped;
    } else {
      line += c;
    }
  }
  return line;
}

std::string Report(const std::string& what, const std::string& file, long line) {
  std::string report = "cfxhost: ";
  if (!file.empty()) {
    report += file;
    if (line > 0) report += ":" + std::to_string(line);
    report += ": ";
  }
  return OneLine(report + what);
}

}  // namespace cfxhost
