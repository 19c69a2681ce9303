#pragma once

#include <stdexcept>
#include <string>

namespace cfxhost {

// Bad input or a bad command line: reported as one line, exit status 2. `file` and `line` are
// empty and 0 where no file applies.
class InputError : public std::runtime_error {
 public:
  explicit InputError(const std::string& what, std::string file = "", long line = 0)
      : std::runtime_error(what), file_(std::move(file)), line_(line) {}

  // "cfxhost: FILE:LINE: what", "cfxhost: FILE: what" or "cfxhost: what", on one line: control
  // bytes that the input put into it (a name holding a line break, say) are shown as \xNN.
  std::string Report() const {
    std::string report = "cfxhost: ";
    if (!file_.empty()) {
      report += file_;
      if (line_ > 0) report += ":" + std::to_string(line_);
      report += ": ";
    }
    report += what();
    std::string line;
    for (const char c : report) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7f) {
        static const char kHex[] = "0123456789abcdef";
        line += "\\x";
        line += kHex[byte >> 4];
        line += kHex[byte & 0xf];
      } else {
        line += c;
      }
    }
    return line;
  }

 private:
  std::string file_;
  long line_;
};

}  // namespace cfxhost
