#pragma once

#include "cfx_host.h"

namespace bench_yardsticks {

// What finding that a query already stands in order takes at least, for a sort that may read
// no cell twice: each key cell of `column` (1-based) read once and kept in fresh memory (it
// would be needed if a row moved), and compared with the one before by the folding rule (the
// oracle's own comparison, which shares no code with the tag). Written plainly.
// Returns true when no key is below the one before in `direction` (+1 or -1); it stops comparing
// at the first that is.
bool InOrderPass(CCFXQuery* query, int column, int direction);

}  // namespace bench_yardsticks
