#pragma once

#include <vector>

#include "cfx_host.h"
#include "testing/reference/text_copy.h"

namespace tindral_test {

// Exchanges the texts of rows a and b in every column 1..columnCount, whole or not at all.
// When anything raises part way (a host operation, or a copy that cannot be made), the cells
// already written are put back from the exchange's own copies and the original exception goes on.
void SwapRows(CCFXQuery* query, int a, int b, int columnCount);

// The same exchange, keeping its cell copies in `cellCopies`, which must have room for
// 2 * columnCount of them, so that a run of exchanges claims that room once. Leaves it empty.
void SwapRows(CCFXQuery* query, int a, int b, int columnCount, std::vector<TextCopy>& cellCopies);

}  // namespace tindral_test
