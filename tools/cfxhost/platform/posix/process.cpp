#include <sys/resource.h>

#include "platform/platform.h"

namespace cfxhost {

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void UseBinaryStandardStreams() {}

long PeakMemoryKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

const char* PeakMemoryName() { return "resident at most"; }

bool TagHeapIsSeen() { return true; }

const char* const kPathSeparators = "/";

}  // namespace cfxhost
