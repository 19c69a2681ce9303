#pragma once

#include <string>

#include "platform/files.h"

namespace cfxhost {

// The whole of a file, or of standard input for "-". Throws BadUseOrInput when it cannot be read.
std::string ReadInput(const std::string& path, FileSystem& files = SystemFiles());

}  // namespace cfxhost
