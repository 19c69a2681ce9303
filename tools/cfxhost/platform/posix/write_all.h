#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace cfxhost {

// Writes all of `size` bytes to `descriptor`, again after a signal cut a write short; false
// with errno set when it cannot.
inline bool WriteAllTo(int descriptor, const char* bytes, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(descriptor, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace cfxhost
