#include "app/tag_library.h"

#include "app/library_format.h"
#include "errors/errors.h"
#include "platform/files.h"
#include "platform/library.h"
#include "platform/platform.h"

namespace cfxhost {

std::string LibraryWarning(const std::string& path, FileSystem& files) {
  if (files.AnyoneMayWrite(path)) {
    return Report("warning: anyone may write to the library, so anyone may have changed it", path,
                  0);
  }
  const std::string folder = files.FolderOf(path);
  if (files.AnyoneMayWrite(folder)) {
    return Report("warning: anyone may write to its folder " + folder +
                      ", so anyone may have put this library there",
                  path, 0);
  }
  return "";
}

TagLibrary::TagLibrary(const std::string& path, const std::string& entryName) {
  // A bare file name means the file here, not a search of the system's library folders.
  const bool bare = path.find_first_of(kFolderMarks) == std::string::npos;
  const std::string where = bare ? InWorkingFolder(path) : path;
  handle_ = OpenLibrary(where);
  if (handle_ == nullptr) {
    std::string why = LibraryErrorText(where);
    // The loader's word for a library of another machine or system sends people after a
    // path problem ("No such file or directory" for a file that is there); its header says.
    std::string bytes;
    if (SystemFiles().ReadWhole(where, bytes) == ReadOutcome::kRead) {
      const std::string foreign = ForeignLibraryReason(bytes);
      if (!foreign.empty()) why = foreign;
    }
    throw BadUseOrInput("cannot load the library: " + why, path);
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
