#pragma once

// +1 for ascending, -1 for descending: a comparison result is multiplied by it.
using SortDirection = int;

constexpr SortDirection kAscending = 1;
constexpr SortDirection kDescending = -1;

// The column number that stands for no column (the absent second key).
constexpr int kNoColumn = -1;

// One sort key: a 1-based column number and a direction.
struct SortKey {
  int column;
  SortDirection direction;
};
