#pragma once

#include <memory>

namespace cfxhost {

// In place while a tag's call runs: what the tag prints on standard output goes to standard
// error, so that standard output holds only the query; and a crash prints one line naming it
// before the process ends as the crash would have ended it. On Linux a crash is a signal
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) and the process ends by that same
// signal; on Windows it is a structured exception (an access violation, a stack overflow, ...)
// and the process exits with its code. Both are undone when the guard goes, so cfxhost's own
// writes (SIGPIPE included) keep their ordinary behaviour.
class TagCallGuard {
 public:
  TagCallGuard();
  ~TagCallGuard();
  TagCallGuard(const TagCallGuard&) = delete;
  TagCallGuard& operator=(const TagCallGuard&) = delete;

 private:
  struct Saved;  // what the guard replaced, to put back
  std::unique_ptr<Saved> saved_;
};

}  // namespace cfxhost
