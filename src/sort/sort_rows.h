#pragma once

#include "cfx_host.h"
#include "sort/sort_key.h"

// Sorts rows 1..GetRowCount() of the query in place by the first key, then the second; a second
// key whose column is kNoColumn means none. Every column moves with its row. The order, ties
// included, is that of the partition sort whose pivot is always the range's first row.
void SortRows(CCFXQuery* query, SortKey firstKey, SortKey secondKey, int columnCount);

// Sorts rows [first, last] by one key in the partition sort's order. Reads nothing when
// first >= last. Reads each key cell once, plans the order in memory, then moves the rows along
// the order's cycles, writing each cell of a moved row once and reading no cell twice. A failure
// before the first write leaves the query untouched; any later failure leaves the query holding
// a permutation of its rows, each whole, unless the server also refuses the writes that put a
// cut-off move right.
void SortRowsByOneKey(CCFXQuery* query, int first, int last, SortKey key, int columnCount);

// The same over rows [first, last] by two keys; a row's second-key cell is read only when its
// first key ties with another row's.
void SortRowsByTwoKeys(CCFXQuery* query, int first, int last, SortKey firstKey, SortKey secondKey,
                       int columnCount);
