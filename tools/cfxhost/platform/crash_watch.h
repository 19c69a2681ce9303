#pragma once

#include <memory>

namespace cfxhost {

// What the watch writes and how it ends the process, given by its user: one entry per phase,
// none for phase 0 (nothing watched). Plain constant texts, which a signal handler or an
// exception filter writes as they stand, where little else is safe.
struct WatchWords {
  const char* const* crashedWhile;  // starts the line; the crash's name ends it
  const char* const* endedWhile;    // a whole line
  int endedStatus;                  // the status when the process ends in a phase
  // Run first whenever the watch ends the process, in a phase or not (it removes a temporary
  // file); null for nothing. It runs where a signal handler does, and must be safe there.
  void (*beforeEnding)();
};

// While it lives, a crash in a phase other than 0 (on Linux a signal: SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGTRAP, SIGSYS; on Windows a structured exception, without the system's
// crash dialogue) writes the phase's crash line with the crash's name to standard error and ends
// the process as the crash would have, with room to run when the stack itself overflowed. The
// process ending in such a phase (exit; on Windows also ExitProcess where the system tells) writes
// the phase's end line and ends with `endedStatus`. Phase 0 leaves both to the system, but for
// `beforeEnding`, which runs first on a crash in any phase.
class CrashWatch {
 public:
  explicit CrashWatch(const WatchWords& words);
  ~CrashWatch();
  CrashWatch(const CrashWatch&) = delete;
  CrashWatch& operator=(const CrashWatch&) = delete;

  static void SetPhase(int phase);

  // Says that the calling thread is cfxhost's own (one it started to read or write a query): a
  // crash on it is cfxhost's, left to the system as in phase 0 whatever the phase, and never
  // reported as the library's.
  static void MarkOwnThread();

  // What the watch cannot see on this system as it is installed, in words for the user; null
  // when it sees every ending it promises (on Windows, ExitProcess needs cfxhost_end_watch.dll
  // beside cfxhost.exe).
  static const char* Unseen();

 private:
  struct Saved;  // what the watch replaced, to put back
  std::unique_ptr<Saved> saved_;
};

}  // namespace cfxhost
