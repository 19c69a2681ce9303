#pragma once

#include <string>
#include <vector>

#include "formats/column_kinds.h"
#include "host/cell_texts.h"

namespace cfxhost {

// The two shapes of a serialized query: a list of rows, or a list of values per column.
enum class JsonShape { kRows, kColumns };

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
