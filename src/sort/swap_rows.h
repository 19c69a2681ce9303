#pragma once

#include "cfx_host.h"

// Exchanges the texts of rows a and b in every column 1..columnCount, whole or not at all.
// When anything raises part way (a host operation, or a copy that cannot be made), the cells
// already written are put back from the tag's own copies and the original exception goes on.
void SwapRows(CCFXQuery* query, int a, int b, int columnCount);
