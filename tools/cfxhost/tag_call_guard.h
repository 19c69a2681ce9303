#pragma once

#include <csignal>
#include <memory>
#include <string>

namespace cfxhost {

// In place while a tag's call runs: what the tag prints on standard output goes to standard
// error, so that standard output holds only the query; and a crash (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGTRAP, SIGSYS) prints one line naming the signal before the process ends by
// that same signal. Both are undone when the guard goes, so cfxhost's own writes (SIGPIPE
// included) keep their ordinary behaviour.
class TagCallGuard {
 public:
  TagCallGuard();
  ~TagCallGuard();
  TagCallGuard(const TagCallGuard&) = delete;
  TagCallGuard& operator=(const TagCallGuard&) = delete;

 private:
  static constexpr int kSignals = 7;

  int savedStdout_ = -1;
  struct sigaction previous_[kSignals] = {};
  stack_t previousStack_ = {};
  std::unique_ptr<char[]> signalStack_;
};

// What a `catch (...)` has caught, for a report: its type and, for a std::exception, its text.
// Call it only inside that catch.
std::string DescribeCaughtException();

}  // namespace cfxhost
