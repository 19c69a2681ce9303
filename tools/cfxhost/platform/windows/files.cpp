// Reading the query file and writing the result on Windows: the same rules as on Linux, through
// Windows' own calls, with paths in UTF-8.

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/file_io.h"
#include "errors/errors.h"
#include "platform/platform.h"
#include "platform/windows/text.h"

namespace cfxhost {

namespace {

std::string Reason(DWORD code = GetLastError()) { return SystemMessage(code); }

// The folder part of `path`: "." when it has none.
std::string FolderOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  if (separator == std::string::npos) {
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) + "." : ".";
  }
  if (separator == 0 || (separator == 2 && path[1] == ':')) return path.substr(0, separator + 1);
  return path.substr(0, separator);
}

// NUL, CON, PRN, AUX, COM1-9 and LPT1-9 name devices in every folder, with any extension; so
// does a path in the \\.\ namespace.
bool IsReservedDeviceName(const std::string& path) {
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) return true;
  const std::size_t separator = path.find_last_of("/\\:");
  std::string name = path.substr(separator == std::string::npos ? 0 : separator + 1);
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (name == "NUL" || name == "CON" || name == "PRN" || name == "AUX" || name == "CONIN$" ||
      name == "CONOUT$") {
    return true;
  }
  return name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) &&
         name[3] >= '1' && name[3] <= '9';
}

bool ReadAll(HANDLE file, std::string& bytes) {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  std::vector<char> block(1 << 16);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &n, nullptr)) {
      return GetLastError() == ERROR_BROKEN_PIPE;  // a pipe's writer has finished
    }
    if (n == 0) return true;
    bytes.append(block.data(), n);
  }
}

// The C runtime's standard output, in binary mode, so that its writes follow any redirection.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Closes now; false when closing fails (a write that the system held back failed).
  bool Close() {
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A path as Windows' wide calls take it. One near MAX_PATH (a temporary name beside a long one,
// say) is made absolute and given the \\?\ prefix, which lifts that limit; shorter ones, and
// the device names, pass as they are.
std::wstring LongPath(const std::string& path) {
  std::wstring wide = Widen(path);
  if (wide.size() < MAX_PATH - 20 || IsReservedDeviceName(path) || wide.rfind(L"\\\\?\\", 0) == 0) {
    return wide;
  }
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return wide;
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return wide;
  full.resize(written);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The temporary file of a write in progress, for a console event that ends cfxhost (Ctrl+C,
// Ctrl+Break, closing the console, logging off) to remove first. The handler runs on a thread
// of its own; the name is set before the flag and cleared after it.
std::atomic<bool> gTemporaryMade{false};
wchar_t gTemporaryPath[32768];

BOOL WINAPI RemoveTemporaryOnConsoleEvent(DWORD) {
  if (gTemporaryMade.exchange(false)) DeleteFileW(gTemporaryPath);
  return FALSE;  // the next handler, the system's, ends the process as it would have
}

}  // namespace

bool PathExists(const std::string& path) {
  return GetFileAttributesW(LongPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION info[2] = {};
  const std::string* paths[] = {&a, &b};
  for (int k = 0; k < 2; ++k) {
    // Opened for its attributes alone, sharing everything, so that a file in use still answers.
    Handle file(CreateFileW(LongPath(*paths[k]).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid() || !GetFileInformationByHandle(file.get(), &info[k])) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
         info[0].nFileIndexLow == info[1].nFileIndexLow;
}

std::string ReadInput(const std::string& path) {
  std::string bytes;
  if (path == "-") {
    if (!ReadAll(GetStdHandle(STD_INPUT_HANDLE), bytes)) {
      throw BadUseOrInput("cannot read standard input: " + Reason());
    }
    return bytes;
  }
  const std::wstring wide = LongPath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw BadUseOrInput("is a folder, not a file to read", path);
  }
  Handle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) throw BadUseOrInput("cannot open: " + Reason(), path);
  if (!ReadAll(file.get(), bytes)) throw BadUseOrInput("cannot read the file", path);
  return bytes;
}

OutputTarget::Kind OutputTarget::Resolve(std::string& target) const {
  if (path_ == "-") return Kind::kStandardOutput;
  target = path_;
  if (IsReservedDeviceName(path_)) return Kind::kWriteThrough;
  const std::wstring wide = LongPath(path_);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      throw BadUseOrInput("cannot write there: " + Reason(error), path_);
    }
    const DWORD folder = GetFileAttributesW(LongPath(FolderOf(path_)).c_str());
    if (folder == INVALID_FILE_ATTRIBUTES || (folder & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      throw BadUseOrInput("cannot write there: no folder " + FolderOf(path_), path_);
    }
    return Kind::kNewFile;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw BadUseOrInput("is a folder, not a file to write", path_);
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A symbolic link: replace what it leads to, not the link.
    Handle file(CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) throw BadUseOrInput("cannot follow the link: " + Reason(), path_);
    std::vector<wchar_t> final(MAX_PATH);
    for (;;) {
      const DWORD length =
          GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()), 0);
      if (length == 0) throw BadUseOrInput("cannot follow the link: " + Reason(), path_);
      if (length < final.size()) {
        target = Narrow(final.data(), length);
        break;
      }
      final.resize(length + 1);
    }
  }
  return Kind::kRegularFile;
}

std::string LastErrorText() { return Reason(); }

bool LastErrorIsRefusal() { return GetLastError() == ERROR_ACCESS_DENIED; }

bool WriteHandle::WriteAll(const char* bytes, std::size_t size) {
  const auto file = reinterpret_cast<HANDLE>(native_);
  std::size_t written = 0;
  while (written < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - written, 1 << 30));
    DWORD n = 0;
    if (!WriteFile(file, bytes + written, chunk, &n, nullptr)) return false;
    written += n;
  }
  return true;
}

bool WriteHandle::Sync() { return FlushFileBuffers(reinterpret_cast<HANDLE>(native_)) != 0; }

bool WriteHandle::Close() {
  if (!valid()) return true;
  const auto file = reinterpret_cast<HANDLE>(native_);
  native_ = kNone;
  return CloseHandle(file) != 0;
}

namespace {

WriteHandle Wrap(HANDLE file) {
  return file == INVALID_HANDLE_VALUE ? WriteHandle()
                                      : WriteHandle(reinterpret_cast<std::intptr_t>(file));
}

}  // namespace

WriteHandle OpenToWrite(const std::string& path, bool truncate) {
  return Wrap(CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                          truncate ? TRUNCATE_EXISTING : OPEN_EXISTING, 0, nullptr));
}

bool MayWrite(const std::string& path) {
  const DWORD error =
      GetLastError();  // asked after a failure, whose reason stays the one to report
  Handle file(CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                          0, nullptr));
  const bool may = file.valid();
  SetLastError(error);
  return may;
}

struct TemporaryFile::State {
  WriteHandle file;
  std::string path;
  bool made = false;
  DWORD attributes = 0;  // the replaced file's, to carry over
};

TemporaryFile::TemporaryFile() : state_(std::make_unique<State>()) {
  SetConsoleCtrlHandler(RemoveTemporaryOnConsoleEvent, TRUE);
}

TemporaryFile::~TemporaryFile() {
  Remove();
  SetConsoleCtrlHandler(RemoveTemporaryOnConsoleEvent, FALSE);
}

bool TemporaryFile::Create(const std::string& target, bool) {
  // A short name, so that it fits wherever the target's does; the folder's own rights apply.
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed() ^ GetCurrentProcessId());
  std::string folder = FolderOf(target);
  if (folder.back() != '\\' && folder.back() != '/' && folder.back() != ':') folder += '\\';
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = folder + ".cfxhost-";
    for (int k = 0; k < 8; ++k) path += kLetters[random() % (sizeof kLetters - 1)];
    const std::wstring wide = LongPath(path);
    if (wide.size() >= std::size(gTemporaryPath)) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
    // Shared for deletion alone, so that a console event can remove it while it is open.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return false;
    }
    wcsncpy(gTemporaryPath, wide.c_str(), std::size(gTemporaryPath) - 1);
    gTemporaryMade = true;
    state_->file = Wrap(file);
    state_->path = path;
    state_->made = true;
    return true;
  }
  return false;
}

WriteHandle& TemporaryFile::file() { return state_->file; }

std::string TemporaryFile::TakeRightsOf(const std::string& target) {
  // ReplaceFileW keeps the replaced file's access rights, attributes and creation time; the
  // attributes are also given to the new file first, as not every system's ReplaceFileW (Wine's)
  // carries them over.
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes = GetFileAttributesW(LongPath(target).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) state_->attributes = attributes & kKept;
  return "";
}

bool TemporaryFile::TakePlaceOf(const std::string& target, bool exists) {
  const std::wstring temporary = LongPath(state_->path);
  const std::wstring wide = LongPath(target);
  if (state_->attributes != 0) SetFileAttributesW(temporary.c_str(), state_->attributes);
  const bool placed =
      exists ? ReplaceFileW(wide.c_str(), temporary.c_str(), nullptr,
                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
             : MoveFileExW(temporary.c_str(), wide.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  if (!placed) return false;
  gTemporaryMade = false;
  state_->made = false;
  return true;
}

void TemporaryFile::Remove() {
  if (!state_->made) return;
  const DWORD error = GetLastError();
  state_->file.Close();
  if (gTemporaryMade.exchange(false)) DeleteFileW(LongPath(state_->path).c_str());
  state_->made = false;
  SetLastError(error);
}

}  // namespace cfxhost
