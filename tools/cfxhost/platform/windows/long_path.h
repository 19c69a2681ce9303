#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace cfxhost {

// Paths whose absolute form is this long or longer go to Windows' wide calls in their long
// form (\\?\): below it every call takes them as they are (a folder's path must leave room for
// an 8.3 name: MAX_PATH - 12).
constexpr std::size_t kShortPathLimit = MAX_PATH - 12;

// `path` (UTF-8) as Windows' wide calls take it: as it is while its absolute form is shorter
// than kShortPathLimit, and for the device names; otherwise absolute, with the \\?\ prefix
// (\\?\UNC\ for a share), which lifts MAX_PATH.
std::wstring LongPath(const std::string& path);

}  // namespace cfxhost
