#include "app/tag_library.h"

#include "errors/errors.h"
#include "platform/library.h"
#include "platform/platform.h"

namespace cfxhost {

TagLibrary::TagLibrary(const std::string& path, const std::string& entryName) {
  // A bare file name means the file here, not a search of the system's library folders.
  const bool bare = path.find_first_of(kFolderMarks) == std::string::npos;
  const std::string where = bare ? InWorkingFolder(path) : path;
  handle_ = OpenLibrary(where);
  if (handle_ == nullptr) {
    throw BadUseOrInput("cannot load the library: " + LibraryErrorText(where), path);
  }
  void* symbol = FindSymbol(handle_, entryName);
  if (symbol == nullptr) {
    CloseLibrary(handle_);
    throw BadUseOrInput("the library has no entry point " + entryName, path);
  }
  entry_ = reinterpret_cast<EntryPoint>(symbol);
}

TagLibrary::~TagLibrary() {
  if (!kept_) CloseLibrary(handle_);
}

}  // namespace cfxhost
