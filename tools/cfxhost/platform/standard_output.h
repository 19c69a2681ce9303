#pragma once

#include <cstddef>

namespace cfxhost {

// Sets standard output aside for the query, for the process's whole life: the query's stream
// moves to a descriptor (on Windows, also a handle) of cfxhost's own, and descriptor 1 and the
// standard output handle point at standard error, so that whatever a library prints, as it
// loads, in the call, as it unloads or at exit, never lands in the query. Call once, after the
// arguments are read (--help and --version print on standard output) and before the library is
// loaded. When standard error is closed, descriptors 1 and 2 are pointed at a temporary file
// that is discarded, never left closed (the next file opened would take their number).
void SetStandardOutputAside();

// Whether the descriptor (or handle) set aside for the query still leads to the stream it was
// set aside from: a library may close it, and its number may then name a file of the
// library's own.
bool QueryStreamIsIntact();

// Writes all of `bytes` to the query's stream set aside; false, with the system's error left
// for the caller to report, when it cannot.
bool WriteToQueryStream(const char* bytes, std::size_t size);

}  // namespace cfxhost
