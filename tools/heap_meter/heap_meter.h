#pragma once

#include <cstddef>

// Counts the bytes held through operator new in this program, so that a benchmark can report
// the most that one sort held at once beyond what was held before it started.
namespace heap_meter {

// Starts a measurement: the current holding becomes the baseline.
void Reset();

// The most held since Reset, less the baseline.
std::size_t PeakSinceReset();

// From now on, what is claimed while `excluded` returns true is not counted, nor its release:
// cfxhost counts the tag's claims alone, not the stand-in host's inside its calls. Null counts
// everything again.
void ExcludeWhile(bool (*excluded)());

}  // namespace heap_meter
