#pragma once

#include <cstddef>

#include "cfx_host.h"
#include "sort/sort_key.h"

namespace tindral {

// The longest range that SortTinyRange takes. Such ranges (small queries) are sorted on copies
// in the call's own stack, so that they claim no heap block; the storage in tiny_range.cpp is
// sized from it. At 10 rows, 4 stays within the run's spread
// (bench/results/2026-12-24-sorter-constants.md).
constexpr int kTinyRange = 8;

// The longest key text that SortTinyRange keeps in the call's stack: with both keys of every row
// of a range at most this long, it claims no heap memory.
constexpr std::size_t kTinyLongestStoredKey = 15;

// Sorts rows [first, last], at most kTinyRange of them, in the partition sort's order: the key
// cells are read once into the call's own stack (the second key's only for rows whose first key
// ties with another row's), the partition steps run on those copies as the literal sort runs
// them, and the rows move as ApplyOrder moves them, with its guarantees on failure. Keys of up
// to kTinyLongestStoredKey bytes claim no heap memory.
void SortTinyRange(CCFXQuery* query, int first, int last, SortKey firstKey,
                   const SecondKey& secondKey, int columnCount);

}  // namespace tindral
