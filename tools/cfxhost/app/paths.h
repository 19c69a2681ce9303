#pragma once

#include <string>

#include "platform/files.h"

namespace cfxhost {

// Whether anything is at `path` (a file, a folder, a device), through links.
bool PathExists(const std::string& path, FileSystem& files = SystemFiles());

// Whether `a` and `b` both name one existing file, through links and other names alike.
bool SameFile(const std::string& a, const std::string& b, FileSystem& files = SystemFiles());

}  // namespace cfxhost
