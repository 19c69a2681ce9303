#pragma once

#include <cstddef>
#include <memory>

namespace cfxhost {

// What cfxhost is doing with the tag library, for the report of a crash or an exit inside it.
enum class LibraryPhase : int { kNone, kLoading, kCalling, kUnloading };

// In place for the tag library's whole life, from before it is loaded until after it is
// unloaded. A crash while loading the library (its constructors, DllMain), in the tag's call or
// while unloading it prints one line naming the crash and the phase before the process ends as
// the crash would have ended it; and the process ending in one of those phases (the library
// calling exit, or on Windows ExitProcess) prints one line and exits with status 4, where it
// would have ended without writing the query or a word. On Linux a crash is a signal (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) and the process ends by that same signal; on
// Windows it is a structured exception (an access violation, a stack overflow, ...) and the
// process exits with its code, without the system's crash dialogue. Outside those phases
// cfxhost's own crashes and exits behave as ever. Everything is undone when the guard goes.
// (A library calling _exit, or TerminateProcess, cannot be seen from inside the process.)
class TagCallGuard {
 public:
  TagCallGuard();
  ~TagCallGuard();
  TagCallGuard(const TagCallGuard&) = delete;
  TagCallGuard& operator=(const TagCallGuard&) = delete;

  // Says what cfxhost does with the library from now on; kNone between the phases.
  static void SetPhase(LibraryPhase phase);

 private:
  struct Saved;  // what the guard replaced, to put back
  std::unique_ptr<Saved> saved_;
};

// Sets standard output aside for the query, for the process's whole life: the query's stream
// moves to a descriptor (on Windows, also a handle) of cfxhost's own, and descriptor 1 and the
// standard output handle point at standard error, so that whatever a library prints, as it
// loads, in the call, as it unloads or at exit, never lands in the query. Call once, after the
// arguments are read (--help and --version print on standard output) and before the library is
// loaded. When standard error is closed, descriptors 1 and 2 are pointed at a temporary file
// that is discarded, never left closed (the next file opened would take their number).
void SetStandardOutputAside();

// Whether the descriptor (or handle) set aside for the query still leads to the stream it was
// set aside from: a library may close it, and its number may then name a file of the
// library's own.
bool QueryStreamIsIntact();

// Writes all of `bytes` to the query's stream set aside; false, with the system's error left
// for the caller to report, when it cannot.
bool WriteToQueryStream(const char* bytes, std::size_t size);

}  // namespace cfxhost
