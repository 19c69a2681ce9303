#pragma once

// What cfxhost asks of the system it runs on. Each system answers in a folder of its own
// (platform/posix, platform/windows), one file per concern: files.cpp (reading the input and what
// an output path names and how a file is replaced, behind file_io.h), guard.cpp (the tag library's
// life, behind tag_call_guard.h), library.cpp (loading it, behind tag_library.h) and process.cpp
// (the declarations below). The rules built on them are written once, outside these folders.

#include <cstddef>
#include <cstdint>
#include <memory>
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

// ---- What a loaded library may change in the process it shares (process.cpp).

// Takes the working folder and, where there is one, the umask as they are now, before any
// library is loaded.
void TakeStartingState();
// Puts them back after the library's call, so that a relative path means what it meant when
// cfxhost started and a new file gets the rights it would have had; and gives descriptors 0, 1
// and 2 a file again where the library closed them, so that no file opened later takes their
// numbers (on Linux; Windows' handles are not numbered so). False when the working folder cannot
// be had back.
bool PutBackStartingState();

// This process's id: a library that forks returns from its call in a child too.
long ProcessId();

// The threads this process runs now, or -1 when the system does not say.
int ThreadCount();

// Ends the process with `status` at once, running nothing more of its own or of any library's:
// no exit handlers, no static destructors, no library's unloading (on Windows, no DLL is told
// the process detaches, as ExitProcess and _exit would tell them).
[[noreturn]] void EndProcessNow(int status);

// ---- Writing files (files.cpp), for the rules of --output in file_io.cpp.

// Why the system's last call failed, in its own words (errno, or GetLastError on Windows).
std::string LastErrorText();
// Whether the system's last call failed for want of rights (EACCES or EPERM; access denied).
bool LastErrorIsRefusal();

// A file, device or pipe open for writing; closed when it goes.
class WriteHandle {
 public:
  WriteHandle() = default;
  explicit WriteHandle(std::intptr_t native) : native_(native) {}
  WriteHandle(WriteHandle&& other) noexcept : native_(other.native_) { other.native_ = kNone; }
  WriteHandle& operator=(WriteHandle&& other) noexcept;
  ~WriteHandle() { Close(); }

  bool valid() const { return native_ != kNone; }
  // Each false with the reason left for LastErrorText.
  bool WriteAll(const char* bytes, std::size_t size);
  bool Sync();  // what was written reaches the disk
  bool Close();
  std::intptr_t native() const { return native_; }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t native_ = kNone;  // a descriptor, or a Windows HANDLE
};

// Opens an existing file, device or pipe to write, cutting a file to nothing when `truncate`;
// an invalid handle when it cannot.
WriteHandle OpenToWrite(const std::string& path, bool truncate);
// Whether the process may write the existing file at `path`.
bool MayWrite(const std::string& path);

// A new file of a short fresh name in the folder of a file it is to take the place of, which a
// signal or console event that ends cfxhost removes first; removed when it goes unless it took
// that place.
class TemporaryFile {
 public:
  TemporaryFile();
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Makes the file beside `target`. One that replaces a file starts private, for TakeRightsOf;
  // a new one gets what the system gives any new file there. False when it cannot.
  bool Create(const std::string& target, bool replacing);
  WriteHandle& file();
  // Gives the file the rights and attributes of the file at `target`, before any byte is
  // written; empty, or why it could not.
  std::string TakeRightsOf(const std::string& target);
  // Puts the closed file in `target`'s place at once; false when it cannot.
  bool TakePlaceOf(const std::string& target, bool exists);
  // Removes the file now.
  void Remove();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace cfxhost
