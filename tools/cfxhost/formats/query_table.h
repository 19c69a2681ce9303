#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "host/cell_texts.h"

namespace cfxhost {

// The two shapes of a serialized query: a list of rows, or a list of values per column.
enum class JsonShape { kRows, kColumns };

// The JSON kinds a value was written as: a text says nothing of its kind, so JSON output keeps
// a cell's kind by its text within its column.
enum JsonKind : unsigned char { kJsonText = 1, kJsonNumber = 2, kJsonBoolean = 4, kJsonNull = 8 };

// For one column read from JSON: the kinds (JsonKind bits) that each of its texts was held with.
// Empty for a column of texts alone, which needs no look-up.
using ColumnKinds = std::unordered_map<std::string, unsigned char>;

// A query as a file holds it: column names and rows of texts, one per column, and what the file
// said about itself that its output should keep.
struct QueryTable {
  std::vector<std::string> columns;
  standin::CellTexts cells;    // row after row, as wide as `columns`
  bool byteOrderMark = false;  // the CSV began with a UTF-8 byte-order mark
  JsonShape shape = JsonShape::kRows;
  // One per column when read from JSON, empty otherwise (CSV holds texts alone).
  std::vector<ColumnKinds> kinds;
};

}  // namespace cfxhost
