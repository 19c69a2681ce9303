// Preloaded into cfxhost by the write tests (Linux, plain builds only: a sanitizer's runtime must
// come first, and Wine runs no ELF preload): logs each fsync and rename to the file named by
// CFXHOST_CALL_LOG, so that a test can see the replacement synced before it is renamed into
// place; and, with CFXHOST_SIGNAL_AT_FSYNC set to a signal number, raises that signal at the
// first fsync, while the temporary file exists; with CFXHOST_SLEEP_AT_FSYNC set to a number of
// milliseconds, sleeps that long there. With CFXHOST_INTRUDE_AT_CREATE set, the opening of
// cfxhost's temporary file (".cfxhost-...") plays a library's thread that closed descriptor 2
// just before it: the file takes number 2, and the thread's line goes into it. With
// CFXHOST_SLEEP_AT_CREATE set to a number of milliseconds, that opening sleeps so long after the
// file exists, before cfxhost can know it made it.

#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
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
  if (const char* sleep = std::getenv("CFXHOST_SLEEP_AT_FSYNC")) {
    const long milliseconds = std::atol(sleep);
    const timespec pause{milliseconds / 1000, milliseconds % 1000 * 1000000};
    nanosleep(&pause, nullptr);
  }
  if (const char* signal = std::getenv("CFXHOST_SIGNAL_AT_FSYNC")) std::raise(std::atoi(signal));
  static const auto real = Next<int (*)(int)>("fsync");
  return real(descriptor);
}

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  static const auto real = Next<int (*)(const char*, int, ...)>("open");
  const char* name = std::strrchr(path, '/');
  const bool temporary = std::strncmp(name != nullptr ? name + 1 : path, ".cfxhost-", 9) == 0;
  if (const char* sleep = std::getenv("CFXHOST_SLEEP_AT_CREATE"); temporary && sleep != nullptr) {
    const int descriptor = real(path, flags, mode);
    const long milliseconds = std::atol(sleep);
    const timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    nanosleep(&pause, nullptr);
    return descriptor;
  }
  if (!temporary || std::getenv("CFXHOST_INTRUDE_AT_CREATE") == nullptr) {
    return real(path, flags, mode);
  }
  close(2);
  const int descriptor = real(path, flags, mode);
  const char line[] = "a log line of the tag's\n";
  [[maybe_unused]] const ssize_t written = write(2, line, sizeof line - 1);
  return descriptor;
}

extern "C" int rename(const char* from, const char* to) {
  Log("rename\n");
  static const auto real = Next<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}
