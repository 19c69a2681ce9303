#pragma once

#include <optional>

namespace tindral {

// The order of one key. Its value is the sign that a comparison result is multiplied by, so that
// a descending key's comparisons come out reversed.
enum SortDirection : int { kAscending = 1, kDescending = -1 };

// One sort key: a 1-based column number and a direction.
struct SortKey {
  int column;
  SortDirection direction;
};

// The second key, when there is one: std::nullopt sorts by the first key alone.
using SecondKey = std::optional<SortKey>;

}  // namespace tindral
