#pragma once

#include <string>

#include "cfx_host.h"
#include "platform/files.h"

namespace cfxhost {

// A warning for a library that anyone may have replaced: the file, or the folder it is in, may
// be written by every user, as plugin hosts warn. Empty when neither may.
std::string LibraryWarning(const std::string& path, FileSystem& files = SystemFiles());

// A tag library loaded by path, as the server loads it, and its entry point looked up by name.
// Throws BadUseOrInput when the library does not load or lacks the entry point. Unloads on
// destruction, unless told to keep the library loaded for the process's life.
class TagLibrary {
 public:
  using EntryPoint = void (*)(CCFXRequest*);

  TagLibrary(const std::string& path, const std::string& entryName);
  ~TagLibrary();
  TagLibrary(const TagLibrary&) = delete;
  TagLibrary& operator=(const TagLibrary&) = delete;

  EntryPoint entry() const { return entry_; }

  // Leaves the library loaded when this goes: threads of its own may still run its code.
  void KeepLoaded() { kept_ = true; }

 private:
  bool kept_ = false;
  void* handle_ = nullptr;
  EntryPoint entry_ = nullptr;
};

}  // namespace cfxhost
