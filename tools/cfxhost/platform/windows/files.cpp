// Reading the query file and writing the result on Windows: the same rules as on Linux, through
// Windows' own calls, with paths in UTF-8.

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file_io.h"
#include "input_error.h"
#include "platform/windows/text.h"
#include "tag_call_guard.h"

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

bool WriteAll(HANDLE file, const char* bytes, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - written, 1 << 30));
    DWORD n = 0;
    if (!WriteFile(file, bytes + written, chunk, &n, nullptr)) return false;
    written += n;
  }
  return true;
}

// Writes everything `produce` gives to `file`; false with the last error set when it cannot.
bool WriteProduced(HANDLE file, const Producer& produce) {
  DWORD error = 0;
  ByteSink sink([&](const char* bytes, std::size_t size) {
    if (WriteAll(file, bytes, size)) return true;
    error = GetLastError();
    return false;
  });
  produce(sink);
  if (sink.Finish()) return true;
  SetLastError(error);
  return false;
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

// A new file beside `target`, under a name no one else holds; INVALID_HANDLE_VALUE on failure.
HANDLE CreateBeside(const std::string& target, std::wstring& temporary) {
  for (unsigned attempt = 0;; ++attempt) {
    temporary = Widen(target + ".cfxhost-" + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(attempt));
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS || attempt == 99) {
      return file;
    }
  }
}

}  // namespace

bool PathExists(const std::string& path) {
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION info[2] = {};
  const std::string* paths[] = {&a, &b};
  for (int k = 0; k < 2; ++k) {
    // Opened for its attributes alone, sharing everything, so that a file in use still answers.
    Handle file(CreateFileW(Widen(*paths[k]).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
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
      throw InputError("cannot read standard input: " + Reason());
    }
    return bytes;
  }
  const std::wstring wide = Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw InputError("cannot read the file", path);
  }
  Handle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) throw InputError("cannot open: " + Reason(), path);
  if (!ReadAll(file.get(), bytes)) throw InputError("cannot read the file", path);
  return bytes;
}

OutputTarget::Kind OutputTarget::Resolve(std::string& target) const {
  if (path_ == "-") return Kind::kStandardOutput;
  target = path_;
  if (IsReservedDeviceName(path_)) return Kind::kWriteThrough;
  const std::wstring wide = Widen(path_);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      throw InputError("cannot write there: " + Reason(error), path_);
    }
    const DWORD folder = GetFileAttributesW(Widen(FolderOf(path_)).c_str());
    if (folder == INVALID_FILE_ATTRIBUTES || (folder & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      throw InputError("cannot write there: no folder " + FolderOf(path_), path_);
    }
    return Kind::kNewFile;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw InputError("is a folder, not a file to write", path_);
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A symbolic link: replace what it leads to, not the link.
    Handle file(CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) throw InputError("cannot follow the link: " + Reason(), path_);
    std::vector<wchar_t> final(MAX_PATH);
    for (;;) {
      const DWORD length =
          GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()), 0);
      if (length == 0) throw InputError("cannot follow the link: " + Reason(), path_);
      if (length < final.size()) {
        target = Narrow(final.data(), length);
        break;
      }
      final.resize(length + 1);
    }
  }
  return Kind::kRegularFile;
}

void OutputTarget::WriteToStandardOutput(const Producer& produce) const {
  DWORD error = 0;
  ByteSink sink([&](const char* bytes, std::size_t size) {
    if (WriteToQueryStream(bytes, size)) return true;
    error = GetLastError();
    return false;
  });
  produce(sink);
  if (!sink.Finish()) throw CannotFinish("cannot write to standard output: " + Reason(error));
}

void OutputTarget::WriteThrough(const std::string& target, const Producer& produce) const {
  Handle device(CreateFileW(Widen(target).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                            0, nullptr));
  if (!device.valid()) throw CannotFinish("cannot open for writing: " + Reason(), path_);
  std::string why;
  if (!WriteProduced(device.get(), produce)) why = Reason();
  if (!device.Close() && why.empty()) why = Reason();
  if (!why.empty()) throw CannotFinish("cannot write: " + why, path_);
}

void OutputTarget::Replace(const std::string& target, bool exists, const Producer& produce) const {
  std::wstring temporary;
  Handle file(CreateBeside(target, temporary));
  if (!file.valid()) throw CannotFinish("cannot write: " + Reason(), path_);
  std::string why;
  try {
    if (!WriteProduced(file.get(), produce) || !FlushFileBuffers(file.get())) why = Reason();
  } catch (...) {
    file.Close();
    DeleteFileW(temporary.c_str());
    throw;
  }
  if (!file.Close() && why.empty()) why = Reason();
  const std::wstring wide = Widen(target);
  // ReplaceFileW keeps the replaced file's access rights, attributes and creation time; the
  // attributes are also given to the new file first, as not every system's ReplaceFileW (Wine's)
  // carries them over.
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes = exists ? GetFileAttributesW(wide.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (why.empty() && attributes != INVALID_FILE_ATTRIBUTES && (attributes & kKept) != 0) {
    SetFileAttributesW(temporary.c_str(), attributes & kKept);
  }
  if (why.empty() && exists &&
      !ReplaceFileW(wide.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                    nullptr, nullptr)) {
    why = Reason();
  }
  if (why.empty() && !exists &&
      !MoveFileExW(temporary.c_str(), wide.c_str(), MOVEFILE_WRITE_THROUGH)) {
    why = Reason();
  }
  if (!why.empty()) {
    DeleteFileW(temporary.c_str());
    throw CannotFinish("cannot write: " + why, path_);
  }
}

}  // namespace cfxhost
