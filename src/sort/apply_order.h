#pragma once

#include <cstddef>
#include <vector>

#include "cfx_host.h"
#include "sort/key_texts.h"

namespace tindral {

// Moves the rows of [first, first + count) so that position p ends holding the row that stood at
// position order[p], walking each cycle of the permutation once: the cycle's first row is kept
// aside, each hole is filled with the row that belongs there, and the kept row goes into the last
// hole. Every cell of a moved row is written once; key cells are written from `keys` and the
// others read once, so no cell is read twice; a row already in place is not touched. Marks each
// position done in `order` (order[p] = p) as it goes. Claims no heap memory for rows of a few
// short texts.
//
// A failure before a cycle's kept row is read whole writes nothing in that cycle. A failure
// after it (a server call raising, or memory running out) writes the kept row into the hole
// being filled, trying every cell even after one raises, and the original exception goes on:
// every row is whole, the rows moved so far stay moved, and none is lost or doubled, unless the
// server refuses those writes too.
void ApplyOrder(CCFXQuery* query, int first, int* order, std::size_t count, const KeyTexts& keys,
                int columnCount);

inline void ApplyOrder(CCFXQuery* query, int first, std::vector<int>& order, const KeyTexts& keys,
                       int columnCount) {
  ApplyOrder(query, first, order.data(), order.size(), keys, columnCount);
}

}  // namespace tindral
