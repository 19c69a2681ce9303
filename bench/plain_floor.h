#pragma once

#include <vector>

#include "cfx_host.h"

namespace bench_yardsticks {

// The least server traffic that sorting a query in place takes, written plainly and sharing no
// code with the tag, so that speeding up the tag cannot move its yardstick: each key cell read
// once into one buffer, then each cycle of `order` (position p receives the row at order[p], 0
// based) walked once, its first row kept aside, every other row moved by handing GetData's text
// to SetData and key cells written from the buffer, the next step's place asked for ahead, as
// any careful loop over a permutation would. Compares nothing. `keyColumns` are 1-based.
void PlainFloor(CCFXQuery* query, const std::vector<int>& keyColumns, int columnCount,
                std::vector<int> order);

}  // namespace bench_yardsticks
