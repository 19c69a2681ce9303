// Preloaded into cfxhost by the write tests (Linux, plain builds only: a sanitizer's runtime must
// come first, and Wine runs no ELF preload): logs each fsync and rename to the file named by
// CFXHOST_CALL_LOG, so that a test can see the replacement synced before it is renamed into
// place; and, with CFXHOST_SIGNAL_AT_FSYNC set to a signal number, raises that signal at the
// first fsync, while the temporary file exists.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

void Log(const char* call) {
  const char* path = std::getenv("CFXHOST_CALL_LOG");
  if (path == nullptr) return;
  const int descriptor = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (descriptor < 0) return;
  [[maybe_unused]] const ssize_t written = write(descriptor, call, std::strlen(call));
  close(descriptor);
}

template <class Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int descriptor) {
  Log("fsync\n");
  if (const char* signal = std::getenv("CFXHOST_SIGNAL_AT_FSYNC")) std::raise(std::atoi(signal));
  static const auto real = Next<int (*)(int)>("fsync");
  return real(descriptor);
}

extern "C" int rename(const char* from, const char* to) {
  Log("rename\n");
  static const auto real = Next<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}
