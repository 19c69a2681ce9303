#pragma once

#include <vector>

#include "cfx_host.h"

namespace bench_yardsticks {

// A plain in-place sort along an order known beforehand, written plainly and sharing no code with
// the tag, so that speeding up the tag cannot move it: each key cell read
// once into one buffer, then each cycle of `order` (position p receives the row at order[p], 0
// based) walked once, its first row kept aside, every other row moved by handing GetData's text
// to SetData and key cells written from the buffer, the next step's place asked for ahead, as
// any careful loop over a permutation would. Compares nothing. `keyColumns` are 1-based. It is no
// lower bound: its buffer and its own order of calls cost what the tag may save.
void ReadOnceAndMove(CCFXQuery* query, const std::vector<int>& keyColumns, int columnCount,
                     std::vector<int> order);

}  // namespace bench_yardsticks
