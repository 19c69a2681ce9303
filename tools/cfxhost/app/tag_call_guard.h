#pragma once

#include "platform/crash_watch.h"

namespace cfxhost {

// What cfxhost is doing with the tag library, for the report of a crash or an exit inside it.
// kWriting: the output is being written while code of the library's may still run on threads
// it left.
enum class LibraryPhase : int { kNone, kLoading, kCalling, kWriting, kUnloading };

// In place for the tag library's whole life, from before it is loaded until after it is
// unloaded. A crash while loading the library (its constructors, DllMain), in the tag's call,
// while the output is written (a thread the tag left) or while unloading it prints one line
// naming the crash and the phase before the process ends as the crash would have ended it, and
// removes the output's temporary file first; and the process ending in one of those phases (the
// library calling exit, or on Windows ExitProcess) prints one line and exits with status 4, where
// it would have ended without writing the query or a word. On Linux a crash is a signal and the
// process ends by that same signal; on Windows it is a structured exception (an access
// violation, a stack overflow, ...) and the process exits with its code, without the system's
// crash dialogue. Outside those phases cfxhost's own crashes and exits behave as ever.
// Everything is undone when the guard goes. (A library calling _exit, or TerminateProcess,
// cannot be seen from inside the process.)
class TagCallGuard {
 public:
  TagCallGuard();
  TagCallGuard(const TagCallGuard&) = delete;
  TagCallGuard& operator=(const TagCallGuard&) = delete;

  // Says what cfxhost does with the library from now on; kNone between the phases.
  static void SetPhase(LibraryPhase phase) { CrashWatch::SetPhase(static_cast<int>(phase)); }

  // Says that the calling thread is one cfxhost started: its crashes are cfxhost's own, in any
  // phase (CrashWatch::MarkOwnThread).
  static void MarkOwnThread() { CrashWatch::MarkOwnThread(); }

  // What the guard does not see here, or null: CrashWatch::Unseen.
  static const char* Unseen() { return CrashWatch::Unseen(); }

 private:
  CrashWatch watch_;
};

}  // namespace cfxhost
