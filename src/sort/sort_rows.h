#pragma once

#include "cfx_host.h"
#include "sort/sort_key.h"

namespace tindral {

// Sorts rows 1..GetRowCount() of the query in place by the first key, then the second when there
// is one. Every column moves with its row. The order, ties included, is that of the partition
// sort whose pivot is always the range's first row.
//
// Reads each first-key cell once, and a row's second-key cell only when its first key ties with
// another row's; plans the order in memory, then moves the rows along the order's cycles,
// writing each cell of a moved row once and reading no cell twice. A failure before the first
// write leaves the query untouched; any later failure leaves the query holding a permutation of
// its rows, each whole, unless the server also refuses the writes that put a cut-off move right.
void SortRows(CCFXQuery* query, SortKey firstKey, const SecondKey& secondKey, int columnCount);

}  // namespace tindral
