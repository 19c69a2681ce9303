#pragma once

// What cfxhost asks of the system it runs on, and nothing of its own: no rule, message or exit
// status, which live in app/ and errors/. Each system answers in a folder of its own
// (platform/posix, platform/windows), one file per concern, each behind a header here:
// process.cpp (below), files.cpp (files.h), standard_output.cpp (standard_output.h), guard.cpp
// (crash_watch.h) and library.cpp (library.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cfxhost {

// The program's arguments in UTF-8, its name first. On Windows they are read from the wide
// command line, as the narrow argv holds them in the system's code page, losing what it lacks.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// On Windows, standard input, output and error in binary mode, so that the bytes written are the
// bytes of the query (text mode would turn each \n into \r\n). Nothing to do elsewhere.
void UseBinaryStandardStreams();

// The process's peak memory, from its own counters: the peak resident size on Linux, the peak
// working set on Windows, in KiB; and that figure's name.
long PeakMemoryKib();
const char* PeakMemoryName();

// Whether the loaded tag's heap claims reach cfxhost's own operator new, so that --stats can
// count them: on Linux they do; a Windows DLL carries its own C++ runtime.
bool TagHeapIsSeen();

// The bytes that separate a path's folders: / everywhere, and \ on Windows too.
extern const char* const kPathSeparators;
// The bytes that, anywhere in a path, name a folder on its way: the separators, and on Windows
// a drive's colon.
extern const char* const kFolderMarks;

// ---- What a loaded library may change in the process it shares (process.cpp).

// Takes what a library may change in the process as it is now, before any library is loaded:
// the working folder (by a descriptor above the standard three and by name, each with the
// folder's identity), the umask, and on Linux the signal mask and what the signals that end a
// write do (SIGTERM and its kin, SIGPIPE, SIGXFSZ).
void TakeStartingState();
// Puts them back after the library's call, so that a relative path means what it meant when
// cfxhost started, a new file gets the rights it would have had, and a signal ends a write as
// it would have before the library ran; and gives descriptors 0, 1 and 2 a file again where the
// library closed them, so that no file opened later takes their numbers (on Linux; Windows'
// handles are not numbered so). The folder is taken back by its descriptor while that still
// names it, else by its name while that does; false when neither leads to it.
bool PutBackStartingState();

// This process's id: a library that forks returns from its call in a child too.
long ProcessId();

// The threads this process runs now, or -1 when the system does not say.
int ThreadCount();

// Ends the process with `status` at once, running nothing more of its own or of any library's:
// no exit handlers, no static destructors, no library's unloading (on Windows, no DLL is told
// the process detaches, as ExitProcess and _exit would tell them).
[[noreturn]] void EndProcessNow(int status);

}  // namespace cfxhost
