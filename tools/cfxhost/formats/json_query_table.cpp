#include <map>
#include <string_view>

#include "errors/errors.h"
#include "formats/column_names.h"
#include "formats/json_query_parts.h"
#include "host/ascii_case.h"

namespace cfxhost {

namespace {

// DATA by columns turned into rows: every column of COLUMNS has exactly one member, matched by
// name ignoring ASCII case, and every member the same length.
void RowsOfColumns(JsonQueryParts& parts, QueryTable& table, const std::string& fileName) {
  const std::vector<std::string>& columns = table.columns;
  std::map<std::string, std::size_t> columnOfName;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    columnOfName.emplace(standin::LowerAscii(columns[c]), c);
  }
  std::vector<const JsonColumnMember*> memberOfColumn(columns.size(), nullptr);
  for (const JsonColumnMember& member : parts.members) {
    const auto named = columnOfName.find(standin::LowerAscii(member.name));
    if (named == columnOfName.end()) {
      throw BadUseOrInput("DATA member \"" + member.name + "\" is not a column in COLUMNS",
                          fileName, member.line);
    }
    if (memberOfColumn[named->second] != nullptr) {
      throw BadUseOrInput("DATA member \"" + member.name + "\" repeats column \"" +
                              columns[named->second] + "\" (names ignore case)",
                          fileName, member.line);
    }
    memberOfColumn[named->second] = &member;
  }
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (memberOfColumn[c] == nullptr) {
      throw BadUseOrInput("DATA has no member for column \"" + columns[c] + "\"", fileName,
                          parts.dataLine);
    }
  }
  std::size_t rowCount = parts.rowCount ? static_cast<std::size_t>(*parts.rowCount) : 0;
  if (!parts.rowCount && !memberOfColumn.empty()) rowCount = memberOfColumn[0]->count;
  for (const JsonColumnMember* member : memberOfColumn) {
    if (member->count != rowCount) {
      const std::string expected =
          parts.rowCount ? "ROWCOUNT " + std::to_string(rowCount)
                         : "\"" + memberOfColumn[0]->name + "\" " + std::to_string(rowCount);
      throw BadUseOrInput("DATA member \"" + member->name + "\" has " +
                              std::to_string(member->count) + " values, " + expected,
                          fileName, member->line);
    }
  }
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const std::size_t first = memberOfColumn[c]->first;
    table.kinds[c] = ColumnKinds::Of(
        rowCount, [&](std::size_t r) { return std::string_view(parts.values.Text(first + r)); },
        [&](std::size_t r) { return parts.valueKinds[first + r]; });
  }
  // The members' values, laid row after row in place. With one member per column, each as long
  // as the rest, that is a permutation of the values.
  const std::size_t width = columns.size();
  parts.values.Reorder([&](std::size_t i) { return memberOfColumn[i % width]->first + i / width; },
                       width);
  table.cells = std::move(parts.values);
}

// DATA by rows: every row as wide as COLUMNS, and as many as ROWCOUNT says.
void Rows(JsonQueryParts& parts, QueryTable& table, const std::string& fileName) {
  const std::size_t width = table.columns.size();
  for (std::size_t r = 0; r < parts.rowSizes.size(); ++r) {
    if (parts.rowSizes[r] != width) {
      throw BadUseOrInput("row " + std::to_string(r + 1) + " has " +
                              std::to_string(parts.rowSizes[r]) + " cells, COLUMNS " +
                              std::to_string(width),
                          fileName, parts.rowLines[r]);
    }
  }
  if (parts.rowCount && *parts.rowCount != parts.rowSizes.size()) {
    throw BadUseOrInput("ROWCOUNT is " + std::to_string(*parts.rowCount) + ", DATA has " +
                            std::to_string(parts.rowSizes.size()) + " rows",
                        fileName, parts.rowCountLine);
  }
  // Every row has one cell per column now, so the cells' kinds come in row order.
  const std::size_t rows = parts.rowSizes.size();
  for (std::size_t c = 0; c < width; ++c) {
    table.kinds[c] = ColumnKinds::Of(
        rows, [&](std::size_t r) { return std::string_view(parts.rows.Text(r * width + c)); },
        [&](std::size_t r) { return parts.cellKinds[r * width + c]; });
  }
  parts.rows.SetWidth(width);
  table.cells = std::move(parts.rows);
}

}  // namespace

QueryTable AssembleJsonQuery(JsonQueryParts parts, const std::string& fileName) {
  if (!parts.sawColumns) throw BadUseOrInput("the query has no COLUMNS", fileName, 1);
  if (!parts.sawData) throw BadUseOrInput("the query has no DATA", fileName, 1);
  // Checked before any row is made, so that a count alone cannot claim memory.
  if (parts.columns.empty() && parts.rowCount && *parts.rowCount != 0) {
    throw BadUseOrInput("ROWCOUNT is " + std::to_string(*parts.rowCount) +
                            ", but a query without columns has no rows",
                        fileName, parts.rowCountLine);
  }
  if (parts.columns.empty() && !parts.rowSizes.empty()) {
    throw BadUseOrInput("DATA has rows, but a query without columns has none", fileName,
                        parts.rowLines[0]);
  }
  if (const std::string* repeated = RepeatedColumnName(parts.columns)) {
    throw BadUseOrInput("column name \"" + *repeated + "\" repeats an earlier one (ignoring case)",
                        fileName, parts.columnsLine);
  }
  QueryTable table;
  table.shape = parts.shape;
  table.columns = std::move(parts.columns);
  table.kinds.resize(table.columns.size());
  if (parts.shape == JsonShape::kColumns) {
    RowsOfColumns(parts, table, fileName);
  } else {
    Rows(parts, table, fileName);
  }
  return table;
}

}  // namespace cfxhost
