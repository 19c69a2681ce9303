#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/discarded_file.h"

namespace cfxhost {

namespace {

// The folder by what it is, and by name for when a library closed that descriptor.
int gStartingFolder = -1;
std::string gStartingFolderName;
mode_t gStartingUmask = 022;

bool IsOpen(int descriptor) { return fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF; }

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void UseBinaryStandardStreams() {}

long PeakMemoryKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

const char* PeakMemoryName() { return "resident at most"; }

bool TagHeapIsSeen() { return true; }

const char* const kPathSeparators = "/";
const char* const kFolderMarks = "/";

void TakeStartingState() {
  gStartingFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<char> name(PATH_MAX + 1);
  if (getcwd(name.data(), name.size()) != nullptr) gStartingFolderName = name.data();
  gStartingUmask = umask(0);
  umask(gStartingUmask);
}

bool PutBackStartingState() {
  umask(gStartingUmask);
  // Standard output points at standard error while a library runs, so either stands in for
  // the other; with both gone, a file that nothing keeps takes their places.
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (IsOpen(descriptor)) continue;
    const int other = descriptor == 1 ? 2 : 1;
    if (descriptor != 0 && IsOpen(other)) {
      dup2(other, descriptor);
      continue;
    }
    PointAtDiscardedFile(descriptor);
  }
  if (gStartingFolder >= 0 && fchdir(gStartingFolder) == 0) return true;
  return !gStartingFolderName.empty() && chdir(gStartingFolderName.c_str()) == 0;
}

long ProcessId() { return static_cast<long>(getpid()); }

void EndProcessNow(int status) { _exit(status); }

int ThreadCount() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

}  // namespace cfxhost
