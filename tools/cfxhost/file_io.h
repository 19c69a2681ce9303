#pragma once

#include <string>

namespace cfxhost {

// The whole of a file, or of standard input for "-". Throws InputError when it cannot be read.
std::string ReadInput(const std::string& path);

// Writes `bytes` to `path` through a temporary file in the same folder, renamed into place, so
// that a failure leaves no partial output. Throws InputError when it cannot.
void WriteOutputFile(const std::string& path, const std::string& bytes);

}  // namespace cfxhost
