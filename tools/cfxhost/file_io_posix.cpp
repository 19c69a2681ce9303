#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "file_io.h"
#include "input_error.h"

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

// Writes all of `bytes`; false with errno set when it cannot.
bool WriteAll(int descriptor, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(descriptor, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool PathExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string ReadInput(const std::string& path) {
  std::string bytes;
  if (path == "-") {
    if (!ReadAll(STDIN_FILENO, bytes)) throw InputError("cannot read standard input: " + Reason());
    return bytes;
  }
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw InputError("cannot open: " + Reason(), path);
  struct stat status {};
  const bool folder = fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
  const bool read = !folder && ReadAll(descriptor, bytes);
  close(descriptor);
  if (!read) throw InputError("cannot read the file", path);
  return bytes;
}

OutputTarget::Kind OutputTarget::Resolve(std::string& target) const {
  if (path_ == "-") return Kind::kStandardOutput;
  target = path_;
  for (int links = 0;; ++links) {
    struct stat status {};
    if (lstat(target.c_str(), &status) != 0) {
      if (errno != ENOENT) throw InputError("cannot write there: " + Reason(), path_);
      // A new file, or the missing target of a dangling link: its folder must be there.
      struct stat folder {};
      if (stat(FolderOf(target).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        throw InputError("cannot write there: no folder " + FolderOf(target), path_);
      }
      return Kind::kNewFile;
    }
    if (S_ISDIR(status.st_mode)) throw InputError("is a folder, not a file to write", path_);
    if (S_ISREG(status.st_mode)) return Kind::kRegularFile;
    if (!S_ISLNK(status.st_mode)) return Kind::kWriteThrough;
    if (links == kMaxLinks) throw InputError("too many levels of symbolic links", path_);
    std::vector<char> link(PATH_MAX + 1);
    const ssize_t length = readlink(target.c_str(), link.data(), link.size() - 1);
    if (length < 0) throw InputError("cannot follow the link: " + Reason(), path_);
    const std::string next(link.data(), static_cast<std::size_t>(length));
    target = next[0] == '/' ? next : FolderOf(target) + "/" + next;
  }
}

void OutputTarget::WriteToStandardOutput(const std::string& bytes) const {
  if (!WriteAll(STDOUT_FILENO, bytes)) {
    throw CannotFinish("cannot write to standard output: " + Reason());
  }
}

void OutputTarget::WriteThrough(const std::string& target, const std::string& bytes) const {
  const int descriptor = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) throw CannotFinish("cannot open for writing: " + Reason(), path_);
  std::string why;
  if (!WriteAll(descriptor, bytes)) why = Reason();
  if (close(descriptor) != 0 && why.empty()) why = Reason();
  if (!why.empty()) throw CannotFinish("cannot write: " + why, path_);
}

void OutputTarget::Replace(const std::string& target, bool exists, const std::string& bytes) const {
  struct stat before {};
  if (exists && stat(target.c_str(), &before) != 0) {
    throw CannotFinish("cannot write: " + Reason(), path_);
  }
  std::string temporary = target + ".cfxhost-XXXXXX";
  const int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) throw CannotFinish("cannot write: " + Reason(), path_);
  if (exists) {
    // Owner first: changing it may clear the set-id bits that the mode then puts back. Where the
    // process may not give the file away, the group alone may still be kept.
    if (fchown(descriptor, before.st_uid, before.st_gid) != 0) {
      [[maybe_unused]] const int group = fchown(descriptor, static_cast<uid_t>(-1), before.st_gid);
    }
    fchmod(descriptor, before.st_mode & 07777);
  } else {
    // mkstemp makes the file private; give it the permissions a new file would have.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
  }
  std::string why;
  if (!WriteAll(descriptor, bytes) || fsync(descriptor) != 0) why = Reason();
  if (close(descriptor) != 0 && why.empty()) why = Reason();
  if (why.empty() && std::rename(temporary.c_str(), target.c_str()) != 0) why = Reason();
  if (!why.empty()) {
    std::remove(temporary.c_str());
    throw CannotFinish("cannot write: " + why, path_);
  }
}

}  // namespace cfxhost
