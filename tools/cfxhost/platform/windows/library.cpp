#include <windows.h>

#include "app/tag_library.h"
#include "errors/errors.h"
#include "platform/windows/text.h"

namespace cfxhost {

TagLibrary::TagLibrary(const std::string& path, const std::string& entryName) {
  // A bare file name means the file here, not a search of the system's DLL folders.
  const std::string where = path.find_first_of("/\\:") == std::string::npos ? ".\\" + path : path;
  HMODULE module = LoadLibraryW(Widen(where).c_str());
  if (module == nullptr) {
    throw BadUseOrInput("cannot load the library: " + SystemMessage(GetLastError(), where), path);
  }
  const FARPROC symbol = GetProcAddress(module, entryName.c_str());
  if (symbol == nullptr) {
    FreeLibrary(module);
    throw BadUseOrInput("the library has no entry point " + entryName, path);
  }
  handle_ = module;
  entry_ = reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(symbol));
}

TagLibrary::~TagLibrary() {
  if (!kept_) FreeLibrary(static_cast<HMODULE>(handle_));
}

}  // namespace cfxhost
