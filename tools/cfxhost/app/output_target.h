#pragma once

#include <string>

#include "formats/byte_sink.h"
#include "platform/files.h"

namespace cfxhost {

// Where the query goes: "-" is standard output, as is any name the system gives the process's
// standard output. A symbolic link is followed to its target. A regular file is replaced whole
// through a temporary file beside it, put in its place at once, keeping its rights (its
// permission bits, ACL and, where the process may set them, its owner and group; on Windows its
// access rights and attributes); a missing one is created as a new file would be. Anything else
// (a named pipe, a device, a terminal; on Windows the reserved names such as NUL and CON) is
// opened and written through, never replaced. A file that no one may change (immutable) or
// that may only grow (append-only) is refused before the tag runs; a file mounted into place
// (a single-file bind mount, as containers give) is written in place, as rename cannot replace
// a mount.
class OutputTarget {
 public:
  // Works out what `path` names without opening it. Throws BadUseOrInput when it cannot be
  // written at all (a folder, a missing folder, a link loop, a folder that refuses new files, a
  // file that can be neither replaced nor written in place).
  explicit OutputTarget(std::string path, FileSystem& files = SystemFiles());

  // Writes what `produce` gives there, as it comes, only now opening a pipe or device. Throws
  // CannotFinish when the write fails; a file that was to be replaced is then left as it was.
  void Write(const Producer& produce) const;

  // Whether the path named the query's stream when it was given.
  bool isStandardOutput() const { return standardOutput_; }

  // True when the output would replace the file at `other` (through any name or link for it).
  // Asks nothing of a pipe or device, which an open of its own would disturb.
  bool Replaces(const std::string& other) const;

 private:
  // kInPlace: a regular file that cannot be renamed over (a mount of its own), written in
  // place.
  enum class Kind { kStandardOutput, kNewFile, kRegularFile, kInPlace, kWriteThrough };

  // What the output is, and in `target` the file that `path_` leads to through its links.
  Kind Resolve(std::string& target) const;
  void Replace(const std::string& target, bool exists, const Producer& produce) const;
  void WriteInPlace(const std::string& target, const Producer& produce) const;
  void WriteToStandardOutput(const Producer& produce) const;
  void WriteThrough(const std::string& target, const Producer& produce) const;

  std::string path_;
  FileSystem& files_;
  bool standardOutput_ = false;
};

}  // namespace cfxhost
