#pragma once

#include <string>
#include <vector>

namespace cfxhost {

// The two shapes of a serialized query: a list of rows, or a list of values per column.
enum class JsonShape { kRows, kColumns };

// A query as a file holds it: column names and rows of texts, one per column, and what the file
// said about itself that its output should keep.
struct QueryTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  // The input line where each row starts; empty when the rows have no lines of their own.
  std::vector<long> rowLines;
  bool byteOrderMark = false;  // the CSV began with a UTF-8 byte-order mark
  JsonShape shape = JsonShape::kRows;
};

}  // namespace cfxhost
