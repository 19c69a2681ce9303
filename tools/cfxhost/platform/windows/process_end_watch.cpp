// cfxhost_end_watch.dll, loaded with cfxhost.exe. When ExitProcess ends the process, whoever
// calls it, Windows tells each DLL's DllMain; a program itself is told only through its TLS
// callbacks, which Wine never calls. While cfxhost has set a line, such an ending is a library
// ending the process inside one of its phases: the line goes to standard error and the process
// ends with the status set.

#include <windows.h>

#include <cstring>

namespace {

// The line to write, or null; a PVOID so that it is exchanged whole.
PVOID volatile gLine = nullptr;
volatile LONG gStatus = 0;

}  // namespace

// `line` (kept as it is, for the process's life) and `status` while a phase is watched; a null
// line when none is.
extern "C" __declspec(dllexport) void cfxhost_WatchProcessEnd(const char* line, int status) {
  InterlockedExchange(&gStatus, status);
  InterlockedExchangePointer(&gLine, const_cast<char*>(line));
}

// A non-null `reserved` at DLL_PROCESS_DETACH means the process is ending, not the DLL being
// unloaded.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason != DLL_PROCESS_DETACH || reserved == nullptr) return TRUE;
  const char* line = static_cast<const char*>(gLine);
  if (line == nullptr) return TRUE;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(std::strlen(line)), &written,
            nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(gStatus));
  return TRUE;
}
