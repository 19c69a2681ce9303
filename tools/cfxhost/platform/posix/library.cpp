/*
 * Loads libraries through dlopen; a failure's text waits in dlerror until LibraryErrorText takes
 * it.
 */
#include "platform/library.h"

#include <dlfcn.h>

namespace cfxhost {

void* OpenLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* FindSymbol(void* library, const std::string& name) { return dlsym(library, name.c_str()); }

void CloseLibrary(void* library) { dlclose(library); }

std::string LibraryErrorText(const std::string&) {
  // Reading clears the error, so asking twice gives the fallback.
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

// Without a slash, dlopen would search the system's library folders instead.
std::string InWorkingFolder(const std::string& name) { return "./" + name; }

}  // namespace cfxhost
