#pragma once

#include <vector>

#include "cfx_host.h"

// Moves the rows of [first, first + order.size()) so that position p ends holding the row that
// stood at position order[p], following the permutation's cycles: at most order.size() - 1
// whole-row exchanges, and none for a row already in place. Claims all of its memory but the
// cell copies before the first write. Any failure leaves every row whole: an exchange cut off
// part way is put back, and the exchanges before it stay.
void ApplyOrder(CCFXQuery* query, int first, const std::vector<int>& order, int columnCount);
