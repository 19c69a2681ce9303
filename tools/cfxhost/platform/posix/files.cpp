#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "app/file_io.h"
#include "errors/errors.h"
#include "platform/platform.h"

namespace cfxhost {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows in one path

std::string Reason() { return std::strerror(errno); }

// The folder part of `path`: "." when it has none.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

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

// Writes all of `size` bytes; false with errno set when it cannot.
bool WriteAllTo(int descriptor, const char* bytes, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(descriptor, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// The temporary file of a write in progress, for a signal that ends cfxhost to remove first.
volatile std::sig_atomic_t gTemporaryMade = 0;
char gTemporaryPath[PATH_MAX + 1];

// The signals that end a process by default and that a user, a session or a limit sends: each
// removes the temporary file, then ends cfxhost by that same signal, as sort does. One that was
// ignored when cfxhost started (nohup, a shell's background job) stays ignored: it ends nothing.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT,  SIGHUP,    SIGQUIT,
                                  SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF};
constexpr int kEndingSignalCount = static_cast<int>(sizeof kEndingSignals / sizeof(int));

void RemoveTemporaryAndEnd(int signal) {
  if (gTemporaryMade != 0) unlink(gTemporaryPath);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

// In place while a temporary file beside the target may exist. A file-size limit makes the
// write fail (EFBIG) instead of killing cfxhost by SIGXFSZ, so that it is reported and the
// temporary file removed.
class TemporaryFileGuard {
 public:
  TemporaryFileGuard() {
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryAndEnd;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kEndingSignalCount; ++i) {
      sigaction(kEndingSignals[i], nullptr, &saved_[i]);
      if (saved_[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &savedFileSize_);
  }
  ~TemporaryFileGuard() {
    sigaction(SIGXFSZ, &savedFileSize_, nullptr);
    for (int i = 0; i < kEndingSignalCount; ++i) sigaction(kEndingSignals[i], &saved_[i], nullptr);
  }
  TemporaryFileGuard(const TemporaryFileGuard&) = delete;
  TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

  // Creates a file of a new short name in `folder` with `mode` (the umask and the folder's
  // default ACL apply, as to any new file) and returns its descriptor, or -1 with errno set.
  // The name is short, so that it fits every folder that holds the target.
  int Create(const std::string& folder, mode_t mode, std::string& path) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      path = folder + "/.cfxhost-";
      for (int k = 0; k < 8; ++k) path += kLetters[random() % (sizeof kLetters - 1)];
      if (path.size() > PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
      }
      // Signals wait until the name is known to be this run's, so that the handler never
      // removes a file that was already there.
      sigset_t ending;
      sigset_t before;
      sigemptyset(&ending);
      for (int signal : kEndingSignals) sigaddset(&ending, signal);
      sigprocmask(SIG_BLOCK, &ending, &before);
      const int opened =
          open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
      const int descriptor = AboveStandardStreams(opened);
      if (opened >= 0 && descriptor < 0) unlink(path.c_str());
      const int error = errno;
      if (descriptor >= 0) {
        std::memcpy(gTemporaryPath, path.c_str(), path.size() + 1);
        gTemporaryMade = 1;
      }
      sigprocmask(SIG_SETMASK, &before, nullptr);
      errno = error;
      if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
  }

  // The temporary file is gone (renamed or removed): a signal has nothing left to remove.
  void Done() { gTemporaryMade = 0; }

 private:
  struct sigaction saved_[kEndingSignalCount] = {};
  struct sigaction savedFileSize_ = {};
};

// Gives the temporary file the replaced file's access ACL, if it has one: without it the
// group bits, which hold the ACL's mask, would give the owning group the mask's rights. Returns
// an empty text, or why it could not.
std::string KeepAccessAcl(const std::string& target, int descriptor) {
  constexpr const char* kAccessAcl = "system.posix_acl_access";
  ssize_t size = getxattr(target.c_str(), kAccessAcl, nullptr, 0);
  if (size < 0) {
    if (errno == ENODATA || errno == ENOTSUP) return "";  // no ACL, or none possible there
    return "cannot read the file's access ACL: " + Reason();
  }
  std::vector<char> acl(static_cast<std::size_t>(size));
  size = getxattr(target.c_str(), kAccessAcl, acl.data(), acl.size());
  if (size < 0) return "cannot read the file's access ACL: " + Reason();
  if (fsetxattr(descriptor, kAccessAcl, acl.data(), static_cast<std::size_t>(size), 0) != 0) {
    return "cannot keep the file's access ACL: " + Reason();
  }
  return "";
}

// True when `path`, or a link on the way from it, names this process's descriptor 1: with
// standard output set aside for the query, descriptor 1 points at standard error, so such a name
// stands for the query's stream. Each step is compared by its real folder, which is how
// /dev/stdout, /dev/fd/1 and any link to them all come to /proc/PID/fd/1.
bool NamesDescriptorOne(std::string path) {
  const std::string descriptorOne = "/proc/" + std::to_string(getpid()) + "/fd/1";
  for (int links = 0; links <= kMaxLinks; ++links) {
    char folder[PATH_MAX];
    if (realpath(FolderOf(path).c_str(), folder) == nullptr) return false;
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string step = std::string(folder) + (folder[1] == '\0' ? "" : "/") + name;
    if (step == descriptorOne) return true;
    std::vector<char> link(PATH_MAX + 1);
    const ssize_t length = readlink(step.c_str(), link.data(), link.size() - 1);
    if (length <= 0) return false;  // not a link: the path ends here
    const std::string next(link.data(), static_cast<std::size_t>(length));
    path = next[0] == '/' ? next : std::string(folder) + "/" + next;
  }
  return false;
}

}  // namespace

bool PathExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string ReadInput(const std::string& path) {
  std::string bytes;
  if (path == "-") {
    if (!ReadAll(STDIN_FILENO, bytes))
      throw BadUseOrInput("cannot read standard input: " + Reason());
    return bytes;
  }
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw BadUseOrInput("cannot open: " + Reason(), path);
  struct stat status {};
  if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
    close(descriptor);
    throw BadUseOrInput("is a folder, not a file to read", path);
  }
  const bool read = ReadAll(descriptor, bytes);
  const int error = errno;
  close(descriptor);
  errno = error;
  if (!read) throw BadUseOrInput("cannot read the file: " + Reason(), path);
  return bytes;
}

OutputTarget::Kind OutputTarget::Resolve(std::string& target) const {
  if (path_ == "-" || NamesDescriptorOne(path_)) return Kind::kStandardOutput;
  target = path_;
  // What the path names decides, not a link's text: /dev/fd/N or /proc/self/fd/N naming a pipe
  // (as a shell's >(...) gives) link to "pipe:[N]", which is no file name.
  struct stat named {};
  if (stat(path_.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
    return Kind::kWriteThrough;
  }
  for (int links = 0;; ++links) {
    struct stat status {};
    if (lstat(target.c_str(), &status) != 0) {
      if (errno != ENOENT) throw BadUseOrInput("cannot write there: " + Reason(), path_);
      // A new file, or the missing target of a dangling link: its folder must be there.
      struct stat folder {};
      if (stat(FolderOf(target).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        throw BadUseOrInput("cannot write there: no folder " + FolderOf(target), path_);
      }
      if (access(FolderOf(target).c_str(), W_OK | X_OK) != 0) {
        throw BadUseOrInput("cannot create a file in " + FolderOf(target) + ": " + Reason(), path_);
      }
      return Kind::kNewFile;
    }
    if (S_ISDIR(status.st_mode)) throw BadUseOrInput("is a folder, not a file to write", path_);
    if (S_ISREG(status.st_mode)) {
      // A file is replaced through its folder, or else written in place: with neither allowed
      // (a read-only file in a read-only folder, a read-only file system) it is unusable.
      if (access(target.c_str(), W_OK) != 0) {
        const int error = errno;
        if (access(FolderOf(target).c_str(), W_OK | X_OK) != 0) {
          errno = error;
          throw BadUseOrInput("cannot write the file: " + Reason(), path_);
        }
      }
      return Kind::kRegularFile;
    }
    if (!S_ISLNK(status.st_mode)) return Kind::kWriteThrough;
    if (links == kMaxLinks) throw BadUseOrInput("too many levels of symbolic links", path_);
    std::vector<char> link(PATH_MAX + 1);
    const ssize_t length = readlink(target.c_str(), link.data(), link.size() - 1);
    if (length < 0) throw BadUseOrInput("cannot follow the link: " + Reason(), path_);
    const std::string next(link.data(), static_cast<std::size_t>(length));
    target = next[0] == '/' ? next : FolderOf(target) + "/" + next;
  }
}

std::string LastErrorText() { return Reason(); }

bool LastErrorIsRefusal() { return errno == EACCES || errno == EPERM; }

bool WriteHandle::WriteAll(const char* bytes, std::size_t size) {
  return WriteAllTo(static_cast<int>(native_), bytes, size);
}

bool WriteHandle::Sync() { return fsync(static_cast<int>(native_)) == 0; }

bool WriteHandle::Close() {
  if (!valid()) return true;
  const int descriptor = static_cast<int>(native_);
  native_ = kNone;
  return close(descriptor) == 0;
}

WriteHandle OpenToWrite(const std::string& path, bool truncate) {
  const int descriptor = AboveStandardStreams(
      open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (truncate ? O_TRUNC : 0)));
  return descriptor < 0 ? WriteHandle() : WriteHandle(descriptor);
}

bool MayWrite(const std::string& path) {
  const int error = errno;  // asked after a failure, whose reason stays the one to report
  const bool may = access(path.c_str(), W_OK) == 0;
  errno = error;
  return may;
}

struct TemporaryFile::State {
  TemporaryFileGuard guard;
  WriteHandle file;
  std::string path;
  bool made = false;
};

TemporaryFile::TemporaryFile() : state_(std::make_unique<State>()) {}

TemporaryFile::~TemporaryFile() { Remove(); }

bool TemporaryFile::Create(const std::string& target, bool replacing) {
  // A replacement starts private and takes the old file's rights before any byte is written; a
  // new file gets what the umask and the folder's default ACL give any new file.
  const int descriptor =
      state_->guard.Create(FolderOf(target), replacing ? 0600 : 0666, state_->path);
  if (descriptor < 0) return false;
  state_->file = WriteHandle(descriptor);
  state_->made = true;
  return true;
}

WriteHandle& TemporaryFile::file() { return state_->file; }

std::string TemporaryFile::TakeRightsOf(const std::string& target) {
  struct stat before {};
  if (stat(target.c_str(), &before) != 0) return Reason();
  const int descriptor = static_cast<int>(state_->file.native());
  // Owner first: changing it may clear the set-id bits that the mode then puts back. Where the
  // process may not give the file away, the group alone may still be kept.
  if (fchown(descriptor, before.st_uid, before.st_gid) != 0) {
    [[maybe_unused]] const int group = fchown(descriptor, static_cast<uid_t>(-1), before.st_gid);
  }
  // A set-id bit is kept only with the owner or group it gives: never for another one.
  mode_t mode = before.st_mode & 07777;
  struct stat made {};
  if (fstat(descriptor, &made) != 0) return Reason();
  if (made.st_uid != before.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  if (made.st_gid != before.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
  if (fchmod(descriptor, mode) != 0) return Reason();
  return KeepAccessAcl(target, descriptor);
}

bool TemporaryFile::TakePlaceOf(const std::string& target, bool) {
  if (std::rename(state_->path.c_str(), target.c_str()) != 0) return false;
  state_->made = false;
  state_->guard.Done();
  return true;
}

void TemporaryFile::Remove() {
  if (!state_->made) return;
  const int error = errno;
  state_->file.Close();
  unlink(state_->path.c_str());
  state_->made = false;
  state_->guard.Done();
  errno = error;
}

}  // namespace cfxhost
