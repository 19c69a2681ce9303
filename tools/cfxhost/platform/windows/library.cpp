/*
 * Puts the Win32 loader calls behind UTF-8 strings and untyped pointers, so that callers handle no
 * Windows types.
 */
#include "platform/library.h"

#include <windows.h>

#include "platform/windows/text.h"

namespace cfxhost {

void* OpenLibrary(const std::string& path) { return LoadLibraryW(Widen(path).c_str()); }

void* FindSymbol(void* library, const std::string& name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name.c_str()));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::string LibraryErrorText(const std::string& path) {
  // Later calls on this thread may overwrite the error, so ask straight after the failure.
  return SystemMessage(GetLastError(), path);
}

std::string InWorkingFolder(const std::string& name) { return ".\\" + name; }

}  // namespace cfxhost
