#include "platform/standard_output.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>

namespace cfxhost {

namespace {

HANDLE gQueryStream = INVALID_HANDLE_VALUE;
DWORD gQueryStreamType = FILE_TYPE_UNKNOWN;
BY_HANDLE_FILE_INFORMATION gQueryStreamFile{};
bool gQueryStreamIdentified = false;  // a write-only handle may not say which file it is

}  // namespace

void SetStandardOutputAside() {
  std::cout.flush();
  std::fflush(stdout);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) {
    DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &gQueryStream, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    if (gQueryStream != INVALID_HANDLE_VALUE) {
      gQueryStreamType = GetFileType(gQueryStream);
      gQueryStreamIdentified = gQueryStreamType == FILE_TYPE_DISK &&
                               GetFileInformationByHandle(gQueryStream, &gQueryStreamFile) != 0;
    }
  }
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE || _fileno(stderr) < 0) {
    // Standard error is closed: point it, and standard output, at a file that nothing keeps.
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) != 0 && GetTempFileNameW(folder, L"cfx", 0, name) != 0) {
      error =
          CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (error != INVALID_HANDLE_VALUE) {
        SetStdHandle(STD_ERROR_HANDLE, error);
        const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(error), _O_BINARY);
        if (descriptor >= 0 && descriptor != 2) _dup2(descriptor, 2);
      }
    }
  }
  // The process's C runtime (msvcrt.dll) and any DLL's own, which takes the standard handle as
  // it loads: both now write to standard error.
  _dup2(2, 1);
  SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
}

// A handle the library closed answers nothing; one it closed and whose value a new handle of its
// own took is another file. Only a disk file whose handle said which file it is has an identity
// to compare; a pipe or console still answers as one of its kind.
bool QueryStreamIsIntact() {
  if (gQueryStream == INVALID_HANDLE_VALUE) return true;  // closed from the start
  SetLastError(NO_ERROR);  // an unknown type is an error only when the call says so
  const DWORD type = GetFileType(gQueryStream);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return false;
  if (type != gQueryStreamType) return false;
  if (!gQueryStreamIdentified) return true;
  BY_HANDLE_FILE_INFORMATION now{};
  return GetFileInformationByHandle(gQueryStream, &now) &&
         now.dwVolumeSerialNumber == gQueryStreamFile.dwVolumeSerialNumber &&
         now.nFileIndexHigh == gQueryStreamFile.nFileIndexHigh &&
         now.nFileIndexLow == gQueryStreamFile.nFileIndexLow;
}

bool WriteToQueryStream(const char* bytes, std::size_t size) {
  if (gQueryStream == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);  // standard output was closed when cfxhost started
    return false;
  }
  std::size_t written = 0;
  while (written < size) {
    const DWORD chunk = static_cast<DWORD>(size - written < (1u << 30) ? size - written : 1u << 30);
    DWORD n = 0;
    if (!WriteFile(gQueryStream, bytes + written, chunk, &n, nullptr)) return false;
    written += n;
  }
  return true;
}

}  // namespace cfxhost
