#pragma once

#include <string>

namespace cfxhost {

// Why the library file whose first bytes are `bytes` cannot load here, when they say so
// themselves: a library of the other system (an ELF file on Windows, a PE file on Linux), or one
// built for another machine than this cfxhost's (an ARM64 library on x86-64). Empty when they
// say nothing of the kind: the system's own reason stands then.
std::string ForeignLibraryReason(const std::string& bytes);

}  // namespace cfxhost
