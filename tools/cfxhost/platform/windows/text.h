#pragma once

#include <windows.h>

#include <string>

namespace cfxhost {

// cfxhost keeps every text in UTF-8, as on Linux; Windows' own calls take UTF-16.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const wchar_t* utf16, std::size_t length);
inline std::string Narrow(const std::wstring& utf16) { return Narrow(utf16.data(), utf16.size()); }

// The system's message for an error code, in UTF-8 without its closing line end; `argument`
// fills in a %1 (a file name) where the message has one.
std::string SystemMessage(DWORD code, const std::string& argument = "");

}  // namespace cfxhost
