#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace cfxhost {

// `text` on one line: control bytes (a line break, say) are shown as \xNN.
std::string OneLine(std::string_view text);

// "cfxhost: FILE:LINE: what", "cfxhost: FILE: what" or "cfxhost: what", on one line; `file` and
// `line` are empty and 0 where no file or line applies.
std::string Report(const std::string& what, const std::string& file, long line);

// Bad input or a bad command line, found before the tag runs: exit status 2.
class InputError : public std::runtime_error {
 public:
  explicit InputError(const std::string& what, std::string file = "", long line = 0)
      : std::runtime_error(what), file_(std::move(file)), line_(line) {}

  std::string Report() const { return cfxhost::Report(what(), file_, line_); }

 private:
  std::string file_;
  long line_;
};

// cfxhost itself could not finish (out of memory, a failed write): exit status 3.
class CannotFinish : public std::runtime_error {
 public:
  explicit CannotFinish(const std::string& what, std::string file = "")
      : std::runtime_error(what), file_(std::move(file)) {}

  std::string Report() const { return cfxhost::Report(what(), file_, 0); }

 private:
  std::string file_;
};

}  // namespace cfxhost
