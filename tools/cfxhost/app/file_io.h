#pragma once

#include <string>

#include "formats/byte_sink.h"

namespace cfxhost {

// Whether anything is at `path` (a file, a folder, a device).
bool PathExists(const std::string& path);

// Whether `a` and `b` both name one existing file, through links and other names alike: the
// same device and inode (on Windows, the same volume and file ID).
bool SameFile(const std::string& a, const std::string& b);

// The whole of a file, or of standard input for "-". Throws BadUseOrInput when it cannot be read.
std::string ReadInput(const std::string& path);

// Where the query goes: "-" is standard output. A symbolic link is followed to its target. A
// regular file is replaced whole through a temporary file beside it, renamed into place, keeping
// its permission bits and, where the process may set them, its owner and group (on Windows,
// ReplaceFileW keeps its access rights and attributes); a missing one is created as a new file
// would be. Anything else (a named pipe, a device, a terminal; on Windows the reserved names such
// as NUL and CON) is opened and written through, never replaced.
class OutputTarget {
 public:
  // Works out what `path` names without opening it. Throws BadUseOrInput when it cannot be written
  // at all (a folder, a missing folder, a link loop).
  explicit OutputTarget(std::string path);

  // Writes what `produce` gives there, as it comes, only now opening a pipe or device. Throws
  // CannotFinish when the write fails; a file that was to be replaced is then left as it was.
  void Write(const Producer& produce) const;

  bool isStandardOutput() const { return path_ == "-"; }

  // True when the output would replace the file at `other` (through any name or link for it).
  // Asks nothing of a pipe or device, which an open of its own would disturb.
  bool Replaces(const std::string& other) const;

 private:
  enum class Kind { kStandardOutput, kNewFile, kRegularFile, kWriteThrough };

  // The file that `path_` leads to, following links, and what it is: each system's own
  // (platform/*/files.cpp). The rest, in file_io.cpp, is the same everywhere, over the
  // primitives of platform/platform.h.
  Kind Resolve(std::string& target) const;
  void Replace(const std::string& target, bool exists, const Producer& produce) const;
  void WriteToStandardOutput(const Producer& produce) const;
  void WriteThrough(const std::string& target, const Producer& produce) const;

  std::string path_;
};

}  // namespace cfxhost
