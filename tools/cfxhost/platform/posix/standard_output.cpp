#include "platform/standard_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/discarded_file.h"
#include "platform/posix/write_all.h"

namespace cfxhost {

namespace {

int gQueryStream = -1;
struct stat gQueryStreamStatus {};

}  // namespace

void SetStandardOutputAside() {
  std::fflush(stdout);
  // Above the standard three, and not inherited by anything the library starts.
  gQueryStream = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (gQueryStream >= 0 && fstat(gQueryStream, &gQueryStreamStatus) != 0) {
    close(gQueryStream);
    gQueryStream = -1;
  }
  if (fcntl(STDERR_FILENO, F_GETFD) < 0) {
    // Standard error is closed: point it, and standard output, at a file that nothing keeps.
    PointAtDiscardedFile(STDERR_FILENO);
  }
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

bool QueryStreamIsIntact() {
  if (gQueryStream < 0) return true;  // closed from the start: writing says so itself
  struct stat now {};
  return fstat(gQueryStream, &now) == 0 && now.st_dev == gQueryStreamStatus.st_dev &&
         now.st_ino == gQueryStreamStatus.st_ino;
}

bool WriteToQueryStream(const char* bytes, std::size_t size) {
  if (gQueryStream < 0) {
    errno = EBADF;  // standard output was closed when cfxhost started
    return false;
  }
  return WriteAllTo(gQueryStream, bytes, size);
}

}  // namespace cfxhost
