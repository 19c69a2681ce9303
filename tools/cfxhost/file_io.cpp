#include "file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

#include "input_error.h"

namespace cfxhost {

std::string ReadInput(const std::string& path) {
  if (path == "-") {
    std::ostringstream bytes;
    bytes << std::cin.rdbuf();
    if (std::cin.bad()) throw InputError("cannot read standard input");
    return bytes.str();
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) throw InputError(std::string("cannot open: ") + std::strerror(errno), path);
  try {
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.bad()) return bytes;
  } catch (const std::exception&) {
    // A folder, or a read error part way: reported below as unreadable.
  }
  throw InputError("cannot read the file", path);
}

void WriteOutputFile(const std::string& path, const std::string& bytes) {
  std::vector<char> temporary(path.begin(), path.end());
  const std::string suffix = ".cfxhost-XXXXXX";
  temporary.insert(temporary.end(), suffix.begin(), suffix.end());
  temporary.push_back('\0');
  const int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) throw InputError(std::string("cannot write: ") + std::strerror(errno), path);
  // mkstemp makes the file private; give it the permissions a new file would have.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(descriptor, 0666 & ~mask);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(descriptor, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool closed = close(descriptor) == 0;
  if (written != bytes.size() || !closed || std::rename(temporary.data(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    std::remove(temporary.data());
    throw InputError("cannot write: " + reason, path);
  }
}

}  // namespace cfxhost
