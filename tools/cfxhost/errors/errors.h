#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace cfxhost {

// cfxhost's exit statuses; a tag that crashes ends the process by its signal instead. Each
// error below carries the status it ends cfxhost with.
constexpr int kTagReturned = 0;        // the query was written
constexpr int kTagRaised = 1;          // the tag raised the server's error
constexpr int kBadUse = 2;             // bad use or bad input, found before the tag runs
constexpr int kCouldNotFinish = 3;     // out of memory, a failed write
constexpr int kTagBrokeInterface = 4;  // an escaped C++ exception, a contract violation
// The status of a child process that a library forked and that returned from the call: it
// leaves at once and writes nothing, since only the process that made the call writes.
constexpr int kForkedChild = kTagBrokeInterface;

// `text` on one line: control bytes (a line break, say) are shown as \xNN.
std::string OneLine(std::string_view text);

// "cfxhost: FILE:LINE: what", "cfxhost: FILE: what" or "cfxhost: what", on one line; `file` and
// `line` are empty and 0 where no file or line applies.
std::string Report(const std::string& what, const std::string& file, long line);

// Bad use or bad input, found before the tag runs: a bad command line, an unusable -o, a file
// that cannot be read or is no query. Exit status 2.
class BadUseOrInput : public std::runtime_error {
 public:
  static constexpr int kExitStatus = kBadUse;

  explicit BadUseOrInput(const std::string& what, std::string file = "", long line = 0)
      : std::runtime_error(what), file_(std::move(file)), line_(line) {}

  std::string Report() const { return cfxhost::Report(what(), file_, line_); }

  // The same error, at the same place, with `hint` after what is wrong.
  BadUseOrInput WithHint(const std::string& hint) const {
    return BadUseOrInput(std::string(what()) + "; " + hint, file_, line_);
  }

 private:
  std::string file_;
  long line_;
};

// cfxhost itself could not finish (out of memory, a failed write).
class CannotFinish : public std::runtime_error {
 public:
  static constexpr int kExitStatus = kCouldNotFinish;

  explicit CannotFinish(const std::string& what, std::string file = "")
      : std::runtime_error(what), file_(std::move(file)) {}

  std::string Report() const { return cfxhost::Report(what(), file_, 0); }

 private:
  std::string file_;
};

// The tag broke the interface: a contract violation, an escaped C++ exception, an exception
// that the server never raised.
class InterfaceBroken : public std::runtime_error {
 public:
  static constexpr int kExitStatus = kTagBrokeInterface;

  using std::runtime_error::runtime_error;

  std::string Report() const { return cfxhost::Report(what(), "", 0); }
};

}  // namespace cfxhost
