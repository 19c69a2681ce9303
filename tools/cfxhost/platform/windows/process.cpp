/*
 * Reads and changes the state of the running process through Win32 calls: its arguments, stream
 * modes, peak memory, working folder, threads and ending. The folder is kept in a file-level
 * variable, so TakeStartingState has to run before PutBackStartingState, which returns false while
 * nothing is stored.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: psapi.h needs its types.
#include <psapi.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <string>

#include "platform/platform.h"
#include "platform/windows/text.h"

namespace cfxhost {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return arguments;
}

void UseBinaryStandardStreams() {
  for (int descriptor = 0; descriptor < 3; ++descriptor) _setmode(descriptor, _O_BINARY);
}

long PeakMemoryKib() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

const char* PeakMemoryName() { return "peak working set"; }

bool TagHeapIsSeen() { return false; }

const char* const kPathSeparators = "/\\";
const char* const kFolderMarks = "/\\:";

namespace {
std::wstring gStartingFolder;
}  // namespace

void TakeStartingState() {
  // Without a buffer the call returns the size needed, terminating null included; the second call
  // returns the length without it. For C:\tmp that is 7, then 6, which is why the string is
  // resized.
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return;
  std::wstring folder(length, L'\0');
  const DWORD written = GetCurrentDirectoryW(length, folder.data());
  // A result that does not fit means the folder changed to a longer one between the calls; nothing
  // is stored then.
  if (written == 0 || written >= length) return;
  folder.resize(written);
  gStartingFolder = folder;
}

bool PutBackStartingState() {
  return !gStartingFolder.empty() && SetCurrentDirectoryW(gStartingFolder.c_str()) != 0;
}

long ProcessId() { return static_cast<long>(GetCurrentProcessId()); }

void EndProcessNow(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  for (;;) Sleep(INFINITE);  // TerminateProcess returns only after the process has ended
}

int ThreadCount() {
  // The snapshot holds the threads of every process, whatever id is passed, so the loop picks out
  // this one's by owner.
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  const DWORD self = GetCurrentProcessId();
  int count = 0;
  THREADENTRY32 entry{};
  // Thread32First fails unless the size is filled in.
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

}  // namespace cfxhost
