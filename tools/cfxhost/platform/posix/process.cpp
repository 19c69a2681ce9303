#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/discarded_file.h"
#include "platform/posix/ending_signals.h"

namespace cfxhost {

namespace {

// The folder cfxhost started in: a descriptor for it, its name for when a library closed or
// reused that descriptor, and what it is, to tell either way whether it still leads there.
int gStartingFolder = -1;
std::string gStartingFolderName;
struct stat gStartingFolderIdentity {};
bool gStartingFolderKnown = false;
mode_t gStartingUmask = 022;

// What a library may change about the signals a write relies on: the mask of the thread that
// writes, and what the ending signals, SIGPIPE and SIGXFSZ do.
sigset_t gStartingMask;
constexpr int kKeptSignals = kEndingSignalCount + 2;
int gKeptSignals[kKeptSignals] = {};
struct sigaction gStartingActions[kKeptSignals] = {};

bool IsOpen(int descriptor) { return fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF; }

bool IsStartingFolder(const struct stat& status) {
  return S_ISDIR(status.st_mode) && status.st_dev == gStartingFolderIdentity.st_dev &&
         status.st_ino == gStartingFolderIdentity.st_ino;
}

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
  // Above the standard three, as every descriptor cfxhost keeps: with standard input closed at
  // start (a cron job, <&-), the folder would otherwise take descriptor 0.
  const int opened = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened >= 0) {
    gStartingFolder = opened > STDERR_FILENO ? opened : fcntl(opened, F_DUPFD_CLOEXEC, 3);
    if (gStartingFolder != opened) close(opened);
  }
  gStartingFolderKnown = stat(".", &gStartingFolderIdentity) == 0;
  std::vector<char> name(PATH_MAX + 1);
  if (getcwd(name.data(), name.size()) != nullptr) gStartingFolderName = name.data();
  gStartingUmask = umask(0);
  umask(gStartingUmask);
  pthread_sigmask(SIG_SETMASK, nullptr, &gStartingMask);
  for (int i = 0; i < kEndingSignalCount; ++i) gKeptSignals[i] = kEndingSignals[i];
  gKeptSignals[kEndingSignalCount] = SIGPIPE;
  gKeptSignals[kEndingSignalCount + 1] = SIGXFSZ;
  for (int i = 0; i < kKeptSignals; ++i) sigaction(gKeptSignals[i], nullptr, &gStartingActions[i]);
}

bool PutBackStartingState() {
  umask(gStartingUmask);
  pthread_sigmask(SIG_SETMASK, &gStartingMask, nullptr);
  for (int i = 0; i < kKeptSignals; ++i) sigaction(gKeptSignals[i], &gStartingActions[i], nullptr);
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
  // The kept descriptor is trusted only while it is still the folder: a library that closed it
  // and opened a folder of its own has that folder under the same number.
  struct stat status {};
  if (gStartingFolder >= 0 && fstat(gStartingFolder, &status) == 0 && IsStartingFolder(status) &&
      fchdir(gStartingFolder) == 0) {
    return true;
  }
  if (!gStartingFolderKnown || gStartingFolderName.empty() ||
      chdir(gStartingFolderName.c_str()) != 0) {
    return false;
  }
  if (stat(".", &status) == 0 && IsStartingFolder(status)) return true;
  errno = ENOENT;  // the name leads to another folder now
  return false;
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
