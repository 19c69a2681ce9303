#pragma once

#include <string>

#include "platform/files.h"

namespace cfxhost {

// A new file of a short fresh name (".cfxhost-" and eight letters or digits) in the folder of
// the file it is to take the place of, so that it fits every folder that holds that file. A
// signal or console event that ends cfxhost removes it first; it is removed when it goes unless
// it took that place.
class TemporaryFile {
 public:
  explicit TemporaryFile(FileSystem& files);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Makes the file beside `target`. One that replaces a file starts private, for TakeRightsOf;
  // a new one gets what the system gives any new file there. False, with the system's reason
  // left, when it cannot.
  bool Create(const std::string& target, bool replacing);
  WritableFile& file() { return *file_; }
  // Gives the file the rights of the file at `target`, before any byte is written; empty, or
  // why it could not.
  std::string TakeRightsOf(const std::string& target);
  // Puts the closed file in `target`'s place at once; false when it cannot.
  bool TakePlaceOf(const std::string& target, bool exists);
  // Removes the file now.
  void Remove();
  // Keeps the file where it is, for good, and returns its path.
  std::string Keep();

 private:
  FileSystem& files_;
  WritableFilePtr file_;
  std::string path_;
};

}  // namespace cfxhost
