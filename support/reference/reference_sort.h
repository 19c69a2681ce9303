#pragma once

#include "cfx_host.h"
#include "sort/sort_key.h"

namespace tindral_reference {

// The partition sort exactly as the tag's order is defined: one server read per comparison, the
// pivot's key texts read and copied once per partition, the pivot always the range's first row,
// and each exchange made as it is met. Slow (n²/2 comparisons on ordered rows), and kept as the
// oracle that the tag's order is checked against.
void ReferenceSortRows(CCFXQuery* query, tindral::SortKey firstKey,
                       const tindral::SecondKey& secondKey, int columnCount);

}  // namespace tindral_reference
