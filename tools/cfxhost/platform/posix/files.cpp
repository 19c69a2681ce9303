// The file calls of a POSIX system (Linux), as platform/files.h offers them.
//
// In order: reading a descriptor whole, descriptors kept above the standard three, the open file
// (DescriptorFile), the file made last and the signals that remove it (RemoveCreatedAndEnd), and
// the system's answers (PosixFiles): errors, paths, what a path names, traits, rights, reading,
// writing, replacing and the ending signals.

#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "platform/posix/ending_signals.h"
#include "platform/posix/write_all.h"
#include "platform/standard_output.h"

namespace cfxhost {

namespace {

// Reads the whole of an open descriptor; false on a read error.
bool ReadAll(int descriptor, std::string& bytes) {
  struct stat status {};
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(status.st_size));
  }
  std::vector<char> block(1 << 16);
  for (;;) {
    const ssize_t n = read(descriptor, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(block.data(), static_cast<std::size_t>(n));
  }
}

// `descriptor`, or a copy of it above the standard three when it took one of their numbers
// (a library closed one), so that nothing written to that number lands in the output.
int AboveStandardStreams(int descriptor) {
  if (descriptor < 0 || descriptor > STDERR_FILENO) return descriptor;
  const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  close(descriptor);
  errno = error;
  return moved;
}

class DescriptorFile : public WritableFile {
 public:
  explicit DescriptorFile(int descriptor) : descriptor_(descriptor) {}
  ~DescriptorFile() override { Close(); }
  DescriptorFile(const DescriptorFile&) = delete;
  DescriptorFile& operator=(const DescriptorFile&) = delete;

  bool WriteAll(const char* bytes, std::size_t size) override {
    if (!WriteAllTo(descriptor_, bytes, size)) return false;
    written_ += size;
    return true;
  }
  bool HoldsOnlyWhatWasWritten() override {
    struct stat status {};
    return fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode) ||
           static_cast<std::uint64_t>(status.st_size) == written_;
  }
  bool Sync() override { return fsync(descriptor_) == 0; }
  bool Close() override {
    if (descriptor_ < 0) return true;
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return close(descriptor) == 0;
  }
  int descriptor() const { return descriptor_; }

 private:
  int descriptor_;
  std::uint64_t written_ = 0;
};

WritableFilePtr Wrap(int descriptor) {
  if (descriptor < 0) return nullptr;
  return std::make_unique<DescriptorFile>(descriptor);
}

// The file CreateNew made last, for a signal that ends cfxhost, or a crash, to remove first.
// The file exists a moment before CreateNew can say so, and a handler may run on another thread
// in that moment (a tag's thread that crashes, or takes an ending signal): while CreateNew runs
// the state says so and names its thread, and a handler on any other thread waits for it.
constexpr int kNoFile = 0;
constexpr int kFileMade = 1;
constexpr int kFileBeingMade = 2;
std::atomic<int> gCreated{kNoFile};
std::atomic<long> gCreatingThread{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long>::is_always_lock_free,
              "signal handlers read these");
char gCreatedPath[PATH_MAX + 1];

long ThisThread() { return syscall(SYS_gettid); }

// Whether the file CreateNew made is there to remove, once a CreateNew running on another
// thread has ended (it makes one system call or two; a second is waited at most). On the
// thread that is making it, nobody knows yet whether it was made, so it is left.
bool CreatedFileToRemove() {
  for (int waited = 0; waited < 1000 && gCreated.load() == kFileBeingMade &&
                       gCreatingThread.load() != ThisThread();
       ++waited) {
    const timespec millisecond{0, 1000000};
    nanosleep(&millisecond, nullptr);
  }
  return gCreated.load() == kFileMade;
}

struct sigaction gSavedEnding[kEndingSignalCount] = {};
struct sigaction gSavedFileSize = {};
bool gRemovingOnEnding = false;

// Removes the file, then ends the process by the same signal, as it would have ended.
void RemoveCreatedAndEnd(int signal) {
  if (CreatedFileToRemove()) unlink(gCreatedPath);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

class PosixFiles : public FileSystem {
 public:
  std::string ErrorText() const override { return std::strerror(errno); }
  bool ErrorIsRefusal() const override { return errno == EACCES || errno == EPERM; }
  bool ErrorIsExisting() const override { return errno == EEXIST; }
  bool ErrorIsBusy() const override { return errno == EBUSY; }
  bool ErrorLeftOnlyTheReplacement() const override { return false; }  // rename is atomic

  std::string FolderOf(const std::string& path) const override {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
  }
  std::string Join(const std::string& folder, const std::string& name) const override {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
  }
  bool IsAbsolute(const std::string& path) const override {
    return !path.empty() && path[0] == '/';
  }

  PathKind Look(const std::string& path, bool followLinks) override {
    struct stat status {};
    const int looked = followLinks ? stat(path.c_str(), &status) : lstat(path.c_str(), &status);
    if (looked != 0) return errno == ENOENT ? PathKind::kMissing : PathKind::kUnknown;
    if (S_ISREG(status.st_mode)) return PathKind::kFile;
    if (S_ISDIR(status.st_mode)) return PathKind::kFolder;
    if (S_ISLNK(status.st_mode)) return PathKind::kLink;
    return PathKind::kOther;
  }

  std::optional<std::string> LinkTarget(const std::string& path) override {
    std::vector<char> link(PATH_MAX + 1);
    const ssize_t length = readlink(path.c_str(), link.data(), link.size() - 1);
    if (length <= 0) return std::nullopt;
    return std::string(link.data(), static_cast<std::size_t>(length));
  }

  // Compared by the step's real folder: /dev/stdout, /dev/fd/1 and /proc/self/fd/1, and any
  // link to them, all come to /proc/PID/fd/1 in the end.
  bool NamesStandardOutput(const std::string& path) override {
    char folder[PATH_MAX];
    if (realpath(FolderOf(path).c_str(), folder) == nullptr) return false;
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return Join(folder, name) == "/proc/" + std::to_string(getpid()) + "/fd/1";
  }

  std::optional<FileIdentity> IdentityOf(const std::string& path) override {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
  }

  FileTraits TraitsOf(const std::string& path) override {
    const int error = errno;
    struct statx status {};
    FileTraits traits;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &status) == 0) {
      const auto has = [&](std::uint64_t attribute) {
        return (status.stx_attributes_mask & attribute) != 0 &&
               (status.stx_attributes & attribute) != 0;
      };
      traits.immutable = has(STATX_ATTR_IMMUTABLE);
      traits.appendOnly = has(STATX_ATTR_APPEND);
      traits.mountRoot = has(STATX_ATTR_MOUNT_ROOT);
    }
    errno = error;
    return traits;
  }

  bool AnyoneMayWrite(const std::string& path) override {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && (status.st_mode & S_IWOTH) != 0;
  }

  bool MayWrite(const std::string& path) override { return Access(path, W_OK); }
  bool MayCreateIn(const std::string& folder) override { return Access(folder, W_OK | X_OK); }

  ReadOutcome ReadWhole(const std::string& path, std::string& bytes) override {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return ReadOutcome::kCannotOpen;
    struct stat status {};
    ReadOutcome outcome = ReadOutcome::kRead;
    if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
      outcome = ReadOutcome::kIsFolder;
    } else if (!ReadAll(descriptor, bytes)) {
      outcome = ReadOutcome::kCannotRead;
    }
    const int error = errno;
    close(descriptor);
    errno = error;
    return outcome;
  }

  bool ReadStandardInput(std::string& bytes) override { return ReadAll(STDIN_FILENO, bytes); }

  bool WriteToQueryStream(const char* bytes, std::size_t size) override {
    return cfxhost::WriteToQueryStream(bytes, size);
  }

  WritableFilePtr OpenToWrite(const std::string& path, bool truncate) override {
    return Wrap(AboveStandardStreams(
        open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (truncate ? O_TRUNC : 0))));
  }

  WritableFilePtr CreateNew(const std::string& path, bool ownerOnly) override {
    if (path.size() > PATH_MAX) {
      errno = ENAMETOOLONG;
      return nullptr;
    }
    // The ending signals wait until the file is known to be this call's, so that a handler
    // never removes a file that was already there.
    sigset_t ending;
    sigset_t before;
    sigemptyset(&ending);
    for (int signal : kEndingSignals) sigaddset(&ending, signal);
    sigprocmask(SIG_BLOCK, &ending, &before);
    std::memcpy(gCreatedPath, path.c_str(), path.size() + 1);
    gCreatingThread = ThisThread();
    gCreated = kFileBeingMade;
    const int opened = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                            ownerOnly ? 0600 : 0666);
    const int descriptor = AboveStandardStreams(opened);
    if (opened >= 0 && descriptor < 0) unlink(path.c_str());
    const int error = errno;
    gCreated = descriptor >= 0 ? kFileMade : kNoFile;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return Wrap(descriptor);
  }

  RightsOutcome CopyRights(const std::string& from, WritableFile& to) override {
    struct stat before {};
    if (stat(from.c_str(), &before) != 0) return RightsOutcome::kCannotSet;
    const int descriptor = static_cast<DescriptorFile&>(to).descriptor();
    // Owner first: changing it may clear the set-id bits that the mode then puts back. Where
    // the process may not give the file away, the group alone may still be kept.
    if (fchown(descriptor, before.st_uid, before.st_gid) != 0) {
      [[maybe_unused]] const int group = fchown(descriptor, static_cast<uid_t>(-1), before.st_gid);
    }
    // A set-id bit is kept only with the owner or group it gives: never for another one.
    mode_t mode = before.st_mode & 07777;
    struct stat made {};
    if (fstat(descriptor, &made) != 0) return RightsOutcome::kCannotSet;
    if (made.st_uid != before.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    if (made.st_gid != before.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
    if (fchmod(descriptor, mode) != 0) return RightsOutcome::kCannotSet;
    return KeepAccessAcl(from, descriptor);
  }

  bool ReplaceAtOnce(const std::string& from, const std::string& to, bool) override {
    return std::rename(from.c_str(), to.c_str()) == 0;
  }

  void RemoveOnEnding(bool on) override {
    if (on == gRemovingOnEnding) return;
    gRemovingOnEnding = on;
    if (on) {
      struct sigaction action {};
      action.sa_handler = RemoveCreatedAndEnd;
      sigemptyset(&action.sa_mask);
      for (int i = 0; i < kEndingSignalCount; ++i) {
        sigaction(kEndingSignals[i], nullptr, &gSavedEnding[i]);
        if (gSavedEnding[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &action, nullptr);
      }
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(SIGXFSZ, &ignore, &gSavedFileSize);
      return;
    }
    sigaction(SIGXFSZ, &gSavedFileSize, nullptr);
    for (int i = 0; i < kEndingSignalCount; ++i) {
      sigaction(kEndingSignals[i], &gSavedEnding[i], nullptr);
    }
  }

  void DoneWithCreated(bool remove) override {
    if (gCreated != kFileMade) return;
    const int error = errno;
    if (remove) unlink(gCreatedPath);
    gCreated = kNoFile;
    errno = error;
  }

 private:
  static bool Access(const std::string& path, int mode) {
    const int error = errno;
    const bool may = access(path.c_str(), mode) == 0;
    if (may) errno = error;
    return may;
  }

  // Gives the new file the old one's access ACL, if it has one: without it the group bits,
  // which hold the ACL's mask, would give the owning group the mask's rights.
  static RightsOutcome KeepAccessAcl(const std::string& from, int descriptor) {
    constexpr const char* kAccessAcl = "system.posix_acl_access";
    ssize_t size = getxattr(from.c_str(), kAccessAcl, nullptr, 0);
    if (size < 0) {
      if (errno == ENODATA || errno == ENOTSUP) return RightsOutcome::kKept;  // none to keep
      return RightsOutcome::kCannotReadAcl;
    }
    std::vector<char> acl(static_cast<std::size_t>(size));
    size = getxattr(from.c_str(), kAccessAcl, acl.data(), acl.size());
    if (size < 0) return RightsOutcome::kCannotReadAcl;
    if (fsetxattr(descriptor, kAccessAcl, acl.data(), static_cast<std::size_t>(size), 0) != 0) {
      return RightsOutcome::kCannotKeepAcl;
    }
    return RightsOutcome::kKept;
  }
};

}  // namespace

FileSystem& SystemFiles() {
  static PosixFiles files;
  return files;
}

void RemoveCreatedFileNow() {
  if (CreatedFileToRemove()) unlink(gCreatedPath);
  gCreated = kNoFile;
}

}  // namespace cfxhost
