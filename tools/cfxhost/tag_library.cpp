#include "tag_library.h"

#if defined(_WIN32)
#include <windows.h>

#include "windows_text.h"
#else
#include <dlfcn.h>
#endif

#include "input_error.h"

namespace cfxhost {

#if defined(_WIN32)

TagLibrary::TagLibrary(const std::string& path, const std::string& entryName) {
  // A bare file name means the file here, not a search of the system's DLL folders.
  const std::string where = path.find_first_of("/\\:") == std::string::npos ? ".\\" + path : path;
  HMODULE module = LoadLibraryW(Widen(where).c_str());
  if (module == nullptr) {
    throw InputError("cannot load the library: " + SystemMessage(GetLastError(), where), path);
  }
  const FARPROC symbol = GetProcAddress(module, entryName.c_str());
  if (symbol == nullptr) {
    FreeLibrary(module);
    throw InputError("the library has no entry point " + entryName, path);
  }
  handle_ = module;
  entry_ = reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(symbol));
}

TagLibrary::~TagLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

#else

TagLibrary::TagLibrary(const std::string& path, const std::string& entryName) {
  // A bare file name means the file here, not a search of the library path.
  const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
  handle_ = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr)
    throw InputError(std::string("cannot load the library: ") + dlerror(), path);
  void* symbol = dlsym(handle_, entryName.c_str());
  if (symbol == nullptr) {
    dlclose(handle_);
    throw InputError("the library has no entry point " + entryName, path);
  }
  entry_ = reinterpret_cast<EntryPoint>(symbol);
}

TagLibrary::~TagLibrary() { dlclose(handle_); }

#endif

}  // namespace cfxhost
