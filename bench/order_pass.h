#pragma once

#include "cfx_host.h"

namespace bench_yardsticks {

// How rows stand by their keys: in the order asked (ties allowed), in its reverse, or neither.
enum class RowsStand { kInOrder, kReversed, kNeither };

// What finding that a query already stands in order, or in its reverse, takes at least, for a
// sort that may read no cell twice: each first-key cell (column 1) read once and kept in fresh
// memory (it would be needed if a row moved), and compared with the one before by the folding
// rule (the oracle's own comparison, which shares no code with the tag). With two keys, a row's
// second-key cell (column 2) is read and kept too, once its first key ties with a neighbour's.
// Written plainly. `first` and `second` are the keys' directions (+1 or -1); it stops comparing
// once the rows stand in neither order.
RowsStand OrderPass(CCFXQuery* query, bool twoKeys, int first, int second);

}  // namespace bench_yardsticks
