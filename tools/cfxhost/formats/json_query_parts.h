#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "formats/query_table.h"
#include "host/cell_texts.h"

namespace cfxhost {

// Where the JSON reader stands in a query's shape, and which member of the query it reads.
enum class JsonPlace {
  kTop,
  kQuery,
  kColumns,
  kDataRows,
  kRow,
  kDataColumns,
  kColumnValues,
  kDone
};
enum class JsonMember { kNone, kColumns, kData, kRowCount };

// One member of DATA by columns, with where it stands: its values are `count` cells of the
// values from `first`.
struct JsonColumnMember {
  std::string name;
  long line;
  std::size_t first;
  std::size_t count;
};

// What the reader gathered from a query, in the file's own shape, before it is checked whole
// and made a table.
struct JsonQueryParts {
  JsonShape shape = JsonShape::kRows;
  bool sawColumns = false;
  bool sawData = false;
  long columnsLine = 1;
  long dataLine = 1;
  long rowCountLine = 1;
  std::optional<unsigned long long> rowCount;
  std::vector<std::string> columns;
  // DATA by rows: the cells one after another, each one's JsonKind, and each row's length and
  // first line.
  standin::CellTexts rows;
  std::vector<unsigned char> cellKinds;
  std::vector<std::size_t> rowSizes;
  std::vector<long> rowLines;
  // DATA by columns: every member's values one after another, and each value's JsonKind.
  std::vector<JsonColumnMember> members;
  standin::CellTexts values;
  std::vector<unsigned char> valueKinds;
};

// The query as a table, once every part is known to fit: COLUMNS and DATA given, names not
// repeated, every row as wide as COLUMNS (by rows) or one member per column, all as long (by
// columns), ROWCOUNT as DATA holds. Throws BadUseOrInput at the line of the first that does not.
QueryTable AssembleJsonQuery(JsonQueryParts parts, const std::string& fileName);

// What is wrong when `what` (such as "an object") stands at `place` while `member` is read,
// in the file's terms; `lastMember` names the DATA member read last.
std::string MisplacedJson(JsonPlace place, JsonMember member, const char* what,
                          const std::string& lastMember);

}  // namespace cfxhost
