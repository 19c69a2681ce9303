#pragma once

#include "cfx_host.h"
#include "sort/sort_key.h"

namespace tindral_test {

// The comparison of the order's definition, written plainly and apart from the tag's own, so
// that a fault in the tag's cannot hide in the oracle: the texts are walked byte by byte as
// unsigned values, only A-Z mapped to a-z; the first pair that differs decides, and a text that
// ends first (its terminator is the smallest byte) sorts first. Returns -1, 0 or +1.
int ReferenceCompare(const char* a, const char* b);

// The partition sort exactly as the tag's order is defined: one server read per comparison, the
// pivot's key texts read and copied once per partition, the pivot always the range's first row,
// and each exchange made as it is met. Slow (n²/2 comparisons on ordered rows), and kept as the
// oracle that the tag's order is checked against.
void ReferenceSortRows(CCFXQuery* query, tindral::SortKey firstKey,
                       const tindral::SecondKey& secondKey, int columnCount);

}  // namespace tindral_test
