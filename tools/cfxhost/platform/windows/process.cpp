#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: psapi.h needs its types.
#include <psapi.h>
#include <shellapi.h>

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

}  // namespace cfxhost
