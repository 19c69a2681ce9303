#pragma once

#include <string>
#include <vector>

namespace cfxhost {

// The program's arguments in UTF-8, its name first. On Windows they are read from the wide
// command line, as the narrow argv holds them in the system's code page, losing what it lacks.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// On Windows, standard input, output and error in binary mode, so that the bytes written are the
// bytes of the query (text mode would turn each \n into \r\n). Nothing to do elsewhere.
void UseBinaryStandardStreams();

// The process's peak memory, from its own counters: the peak resident size on Linux, the peak
// working set on Windows, in KiB; and that figure's name.
long PeakMemoryKib();
const char* PeakMemoryName();

}  // namespace cfxhost
