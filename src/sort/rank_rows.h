#pragma once

#include <optional>
#include <vector>

#include "cfx_host.h"
#include "sort/key_cells.h"
#include "sort/sort_key.h"

namespace tindral {

// Ranks rows [first, last] (first < last) by the first key and then, where first keys tie, by
// the second, each in its direction: result[p] is the rank of row first + p. Rows whose keys all
// tie get equal ranks, so comparing two ranks gives the sign of the rows' key comparison.
// Reads each first-key cell once, and the second-key cell (when there is a second key) only of
// rows whose first key ties with another row's, into `cells`, which must be made for the range
// and these keys. Returns no ranks when the rows already come in the order of the keys with no
// two alike, so that no row moves. Writes nothing; a server exception or std::bad_alloc leaves it
// with the query untouched.
std::optional<std::vector<int>> RankRows(CCFXQuery* query, int first, int last, SortKey firstKey,
                                         const SecondKey& secondKey, KeyCells& cells);

}  // namespace tindral
