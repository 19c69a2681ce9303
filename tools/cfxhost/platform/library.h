#pragma once

#include <string>

namespace cfxhost {

// What the system gives for loading a library (dlopen, LoadLibraryW) and finding its symbols.
// Null when it cannot, with the reason left for LibraryErrorText.
void* OpenLibrary(const std::string& path);
void* FindSymbol(void* library, const std::string& name);
void CloseLibrary(void* library);
// The system's reason for the last failure to load `path`.
std::string LibraryErrorText(const std::string& path);

// `name` as a path to the file of that name in the working folder: a bare name alone would
// make the system search its own folders for a library.
std::string InWorkingFolder(const std::string& name);

}  // namespace cfxhost
