#pragma once

#include "cfx_host.h"
#include "sort/sort_key.h"

// Sorts rows 1..GetRowCount() of the query in place by the first key, then the second; a second
// key whose column is kNoColumn means none. Every column moves with its row. A host exception
// leaves the rows as far as the sort had got, every row whole.
void SortRows(CCFXQuery* query, SortKey firstKey, SortKey secondKey, int columnCount);

// Sorts rows [first, last] by one key with the partition sort; the pivot is always row `first`.
// Reads nothing when first >= last.
void SortRowsByOneKey(CCFXQuery* query, int first, int last, SortKey key, int columnCount);

// The same partition sort over rows [first, last] by two keys; the second key's cell is read
// only when the first key ties with the pivot's.
void SortRowsByTwoKeys(CCFXQuery* query, int first, int last, SortKey firstKey, SortKey secondKey,
                       int columnCount);
