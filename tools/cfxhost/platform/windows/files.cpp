// The file calls of Windows, as platform/files.h offers them, with paths in UTF-8.
//
// In order: reading a handle whole, handles closed when they go, paths made absolute and given
// their long form (LongPath, AbsolutePath, AsStored), the open file (HandleFile), the file made
// last and the console events that remove it, and the system's answers (WindowsFiles): errors,
// paths, what a path names, identities, rights, reading, writing and replacing.

#include "platform/files.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

#include "platform/standard_output.h"
#include "platform/windows/long_path.h"
#include "platform/windows/path_grammar.h"
#include "platform/windows/text.h"

namespace cfxhost {

namespace {

using windows_paths::IsNullDevice;
using windows_paths::IsReservedDeviceName;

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

// A handle of the system's, closed when it goes.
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

// The path made absolute by the system (its slashes, "." and ".." resolved against the working
// folder and drive), or as it is when the system cannot.
std::wstring FullPath(const std::wstring& wide) {
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return wide;
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return wide;
  full.resize(written);
  return full;
}

}  // namespace

// Relative paths count by their absolute form: a short relative name in a deep folder is past
// MAX_PATH too (a temporary name beside it, say).
std::wstring LongPath(const std::string& path) {
  std::wstring wide = Widen(path);
  if (IsReservedDeviceName(path) || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  const std::wstring full = FullPath(wide);
  if (full.size() < kShortPathLimit) return wide;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

namespace {

// The absolute path, in its long form where it needs one, as a call that takes two paths and
// resolves them alike needs (ReplaceFileW takes a bare name for an invalid folder).
std::wstring AbsolutePath(const std::string& path) {
  const std::wstring wide = LongPath(path);
  return wide.rfind(L"\\\\?\\", 0) == 0 ? wide : FullPath(wide);
}

// `path` with its last step spelt as the folder holds it ("in.csv" for "IN.CSV"), so that a
// file replaced by another spelling of its name keeps its own.
std::wstring AsStored(const std::wstring& path) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return path;
  FindClose(search);
  const std::size_t separator = path.find_last_of(L"\\/");
  return path.substr(0, separator == std::wstring::npos ? 0 : separator + 1) + found.cFileName;
}

class HandleFile : public WritableFile {
 public:
  explicit HandleFile(HANDLE file) : file_(file) {}
  ~HandleFile() override { Close(); }
  HandleFile(const HandleFile&) = delete;
  HandleFile& operator=(const HandleFile&) = delete;

  bool WriteAll(const char* bytes, std::size_t size) override {
    std::size_t written = 0;
    while (written < size) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - written, 1 << 30));
      DWORD n = 0;
      if (!WriteFile(file_, bytes + written, chunk, &n, nullptr)) return false;
      written += n;
    }
    return true;
  }
  bool Sync() override { return FlushFileBuffers(file_) != 0; }
  bool Close() override {
    if (file_ == INVALID_HANDLE_VALUE) return true;
    const HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    return CloseHandle(file) != 0;
  }
  HANDLE handle() const { return file_; }

 private:
  HANDLE file_;
};

WritableFilePtr Wrap(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<HandleFile>(file);
}

PathKind KindOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::kFolder;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::kLink;
  return PathKind::kFile;
}

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The file CreateNew made last, for a console event that ends cfxhost (Ctrl+C, Ctrl+Break,
// closing the console, logging off), or a crash, to remove first. The console's handler runs on
// a thread of its own, and a crash may come on a tag's thread, while the file exists a moment
// before CreateNew can say so: while CreateNew runs the state says so and names its thread, and
// a handler on any other thread waits for it. The name is set before the state.
constexpr int kNoFile = 0;
constexpr int kFileMade = 1;
constexpr int kFileBeingMade = 2;
std::atomic<int> gCreated{kNoFile};
std::atomic<DWORD> gCreatingThread{0};
wchar_t gCreatedPath[32768];

// Whether the file CreateNew made is there to remove, once a CreateNew running on another
// thread has ended (a second is waited at most); taken, so that it is removed once.
bool TakeCreatedFile() {
  for (int waited = 0; waited < 1000 && gCreated.load() == kFileBeingMade &&
                       gCreatingThread.load() != GetCurrentThreadId();
       ++waited) {
    Sleep(1);
  }
  int made = kFileMade;
  return gCreated.compare_exchange_strong(made, kNoFile);
}

BOOL WINAPI RemoveCreatedOnConsoleEvent(DWORD) {
  RemoveCreatedFileNow();
  return FALSE;  // the next handler, the system's, ends the process as it would have
}

class WindowsFiles : public FileSystem {
 public:
  std::string ErrorText() const override { return SystemMessage(GetLastError()); }
  // A replace that could not delete the old file changed nothing, as a refused rename.
  bool ErrorIsRefusal() const override {
    return GetLastError() == ERROR_ACCESS_DENIED ||
           GetLastError() == ERROR_UNABLE_TO_REMOVE_REPLACED;
  }
  bool ErrorIsExisting() const override {
    return GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS;
  }
  // Another program holds the file open without sharing it.
  bool ErrorIsBusy() const override {
    return GetLastError() == ERROR_SHARING_VIOLATION || GetLastError() == ERROR_LOCK_VIOLATION;
  }
  // ReplaceFileW got part way: the old file is gone and the replacement kept its own name.
  bool ErrorLeftOnlyTheReplacement() const override {
    return GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
           GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
  }

  std::string FolderOf(const std::string& path) const override {
    return windows_paths::FolderOf(path);
  }
  std::string Join(const std::string& folder, const std::string& name) const override {
    return windows_paths::Join(folder, name);
  }
  bool IsAbsolute(const std::string& path) const override {
    return windows_paths::IsAbsolute(path);
  }

  PathKind Look(const std::string& path, bool followLinks) override {
    if (IsReservedDeviceName(path)) return PathKind::kOther;
    const std::wstring wide = LongPath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return IsMissing(GetLastError()) ? PathKind::kMissing : PathKind::kUnknown;
    }
    const PathKind kind = KindOf(attributes);
    if (kind != PathKind::kLink || !followLinks) return kind;
    Handle file(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.valid() || !GetFileInformationByHandle(file.get(), &info)) {
      return IsMissing(GetLastError()) ? PathKind::kMissing : PathKind::kUnknown;
    }
    return KindOf(info.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT));
  }

  // The final path of every link at once: a symbolic link, or a chain of them.
  std::optional<std::string> LinkTarget(const std::string& path) override {
    Handle file(CreateFileW(LongPath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return std::nullopt;
    std::vector<wchar_t> final(MAX_PATH);
    for (;;) {
      const DWORD length =
          GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()), 0);
      if (length == 0) return std::nullopt;
      if (length < final.size()) return Narrow(final.data(), length);
      final.resize(length + 1);
    }
  }

  bool NamesStandardOutput(const std::string&) override { return false; }

  // Windows has no immutable or append-only files, and replaces a mounted file's name as any.
  FileTraits TraitsOf(const std::string&) override { return {}; }
  bool AnyoneMayWrite(const std::string&) override { return false; }

  std::optional<FileIdentity> IdentityOf(const std::string& path) override {
    // Opened for its attributes alone, sharing everything, so that a file in use still answers.
    Handle file(CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.valid() || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    return FileIdentity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  }

  bool MayWrite(const std::string& path) override {
    const DWORD error = GetLastError();
    Handle file(CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                            OPEN_EXISTING, 0, nullptr));
    if (!file.valid()) return false;
    SetLastError(error);
    return true;
  }

  // Asked of the folder's security as the process's own token holds it. Where the system does
  // not say, the answer is yes: the create itself then reports.
  bool MayCreateIn(const std::string& folder) override {
    const DWORD error = GetLastError();
    const bool may = FolderGrants(folder, FILE_ADD_FILE);
    if (may) SetLastError(error);
    return may;
  }

  ReadOutcome ReadWhole(const std::string& path, std::string& bytes) override {
    const std::wstring wide = LongPath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return ReadOutcome::kIsFolder;
    }
    Handle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) return ReadOutcome::kCannotOpen;
    return ReadAll(file.get(), bytes) ? ReadOutcome::kRead : ReadOutcome::kCannotRead;
  }

  bool ReadStandardInput(std::string& bytes) override {
    return ReadAll(GetStdHandle(STD_INPUT_HANDLE), bytes);
  }

  bool WriteToQueryStream(const char* bytes, std::size_t size) override {
    return cfxhost::WriteToQueryStream(bytes, size);
  }

  // Every spelling of the null device opens the device itself: "nul:" and "NUL.csv" are no
  // names that CreateFileW takes for it everywhere.
  WritableFilePtr OpenToWrite(const std::string& path, bool truncate) override {
    const std::wstring wide = IsNullDevice(path) ? std::wstring(L"\\\\.\\NUL") : LongPath(path);
    return Wrap(CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                            truncate ? TRUNCATE_EXISTING : OPEN_EXISTING, 0, nullptr));
  }

  // The folder's own rights apply to the new file on Windows, whatever `ownerOnly` says: the
  // replaced file's rights come with ReplaceFileW.
  WritableFilePtr CreateNew(const std::string& path, bool) override {
    const std::wstring wide = LongPath(path);
    if (wide.size() >= std::size(gCreatedPath)) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return nullptr;
    }
    wcsncpy(gCreatedPath, wide.c_str(), std::size(gCreatedPath) - 1);
    gCreatingThread = GetCurrentThreadId();
    gCreated = kFileBeingMade;
    // Shared for deletion alone, so that a console event can remove it while it is open.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    gCreated = file != INVALID_HANDLE_VALUE ? kFileMade : kNoFile;
    SetLastError(error);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return Wrap(file);
  }

  // ReplaceFileW keeps the replaced file's access rights, attributes and creation time; the
  // attributes are also given to the new file first, as not every system's ReplaceFileW (Wine's)
  // carries them over.
  RightsOutcome CopyRights(const std::string& from, WritableFile& to) override {
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD attributes = GetFileAttributesW(LongPath(from).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kKept) == 0) {
      return RightsOutcome::kKept;
    }
    FILE_BASIC_INFO basic{};  // times left at zero stay as they are
    basic.FileAttributes = attributes & kKept;
    SetFileInformationByHandle(static_cast<HandleFile&>(to).handle(), FileBasicInfo, &basic,
                               sizeof basic);
    return RightsOutcome::kKept;
  }

  // Both paths absolute: ReplaceFileW fails on a bare name ("The directory name is invalid").
  // The replaced file keeps its name as the folder spells it.
  bool ReplaceAtOnce(const std::string& from, const std::string& to, bool exists) override {
    const std::wstring source = AbsolutePath(from);
    const std::wstring target = exists ? AsStored(AbsolutePath(to)) : AbsolutePath(to);
    return exists ? ReplaceFileW(target.c_str(), source.c_str(), nullptr,
                                 REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                  : MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  }

  void RemoveOnEnding(bool on) override { SetConsoleCtrlHandler(RemoveCreatedOnConsoleEvent, on); }

  void DoneWithCreated(bool remove) override {
    const DWORD error = GetLastError();
    if (gCreated.exchange(kNoFile) == kFileMade && remove) DeleteFileW(gCreatedPath);
    SetLastError(error);
  }

 private:
  static bool FolderGrants(const std::string& folder, DWORD access) {
    constexpr SECURITY_INFORMATION kParts =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    const std::wstring wide = LongPath(folder);
    DWORD size = 0;
    GetFileSecurityW(wide.c_str(), kParts, nullptr, 0, &size);
    if (size == 0) return true;
    std::vector<char> security(size);
    if (!GetFileSecurityW(wide.c_str(), kParts, security.data(), size, &size)) return true;
    HANDLE process = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process)) {
      return true;
    }
    HANDLE token = nullptr;
    const bool duplicated = DuplicateToken(process, SecurityImpersonation, &token) != 0;
    CloseHandle(process);
    if (!duplicated) return true;
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                               FILE_ALL_ACCESS};
    PRIVILEGE_SET privileges{};
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL allowed = FALSE;
    const bool checked =
        AccessCheck(reinterpret_cast<PSECURITY_DESCRIPTOR>(security.data()), token, access,
                    &mapping, &privileges, &privilegesSize, &granted, &allowed) != 0;
    CloseHandle(token);
    if (!checked) return true;
    if (!allowed) SetLastError(ERROR_ACCESS_DENIED);
    return allowed != 0;
  }
};

}  // namespace

FileSystem& SystemFiles() {
  static WindowsFiles files;
  return files;
}

void RemoveCreatedFileNow() {
  if (TakeCreatedFile()) DeleteFileW(gCreatedPath);
}

}  // namespace cfxhost
