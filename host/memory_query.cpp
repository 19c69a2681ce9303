/*
 * Serves a tag's calls from a table in memory. A HostCall opens each interface operation and
 * raises a fault due before its effect, so such a fault leaves the cells and the lent text
 * untouched. GetData notes the text it lends and its cell; SetData uses both to recognize a text
 * handed straight back, which it shares between the cells. Returning then ends the loan.
 */
#include "host/memory_query.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "host/ascii_case.h"

namespace standin {

// The names are copied, not moved: arguments are evaluated in no fixed order, so a move could
// empty them before size() is read.
MemoryQuery::MemoryQuery(CallMonitor& monitor, std::vector<std::string> columnNames,
                         const std::vector<Row>& rows, TextLending lending)
    : MemoryQuery(monitor, columnNames, CellTexts::FromRows(columnNames.size(), rows), lending) {}

MemoryQuery::MemoryQuery(CallMonitor& monitor, std::vector<std::string> columnNames,
                         CellTexts cells, TextLending lending)
    : monitor_(monitor),
      columns_(monitor, std::move(columnNames)),
      cells_(std::move(cells)),
      lending_(lending) {
  // A table without cells may come with any width, as SetWidth below corrects it.
  if (cells_.width() != columns_.names.size() && cells_.cellCount() != 0) {
    throw std::invalid_argument("every row needs one text per column");
  }
  cells_.SetWidth(columns_.names.size());
}

CellTexts MemoryQuery::TakeCells() {
  Returning();
  CellTexts cells = std::move(cells_);
  // The move took the store's pointer along, so cells_ needs a new table with a store of its own.
  cells_ = CellTexts(columns_.names.size());
  return cells;
}

int MemoryQuery::GetRowCount() {
  const HostCall call(monitor_, HostOperation::kGetRowCount);
  Returning();
  return static_cast<int>(cells_.rowCount());
}

CCFXStringSet* MemoryQuery::GetColumns() {
  const HostCall call(monitor_, HostOperation::kGetColumns);
  Returning();
  return &columns_;
}

const char* MemoryQuery::GetData(int row, int column) {
  const HostCall call(monitor_, HostOperation::kGetData);
  // Assigned only once the address has passed, so after a violation lentCell_ still matches the
  // text lent before.
  lentCell_ = Cell(row, column, "GetData");
  const char* const text = cells_.Text(lentCell_);
  if (lending_ == TextLending::kStored) {
    Returning();
    lentText_ = text;
    return text;
  }
  lentText_ = lent_.Lend(text, std::strlen(text) + 1);  // the text lent before expires
  return lentText_;
}

void MemoryQuery::SetData(int row, int column, const char* text) {
  const HostCall call(monitor_, HostOperation::kSetData);
  if (text == nullptr) throw monitor_.Violation("SetData given null");
  const std::size_t cell = Cell(row, column, "SetData");
  // Copied or shared before anything is released: `text` may be the previous GetData result.
  if (IsLentText(text)) {
    cells_.Share(cell, lentCell_);
  } else {
    cells_.Set(cell, text);
  }
  Returning();
  // No stored text is lent out now (a copy is), so room that overwritten texts held can go.
  if (lending_ == TextLending::kUntilNextCall && cells_.WorthCompacting()) cells_.Compact();
  // Last, so that a fault held back by Enter is raised with the cell written and the loan ended.
  monitor_.AfterEffect();
}

bool MemoryQuery::IsLentText(const char* text) const {
  if (text != lentText_ || text == nullptr) return false;
  // A tag may have written into a copy lent to it: what it passes then is its own text.
  return lending_ == TextLending::kStored || std::strcmp(text, cells_.Text(lentCell_)) == 0;
}

std::size_t MemoryQuery::Cell(int row, int column, const char* operation) {
  const bool inRange = row >= 1 && static_cast<std::size_t>(row) <= cells_.rowCount() &&
                       column >= 1 && static_cast<std::size_t>(column) <= columns_.names.size();
  if (!inRange) {
    throw monitor_.Violation(std::string(operation) + "(" + std::to_string(row) + ", " +
                             std::to_string(column) + ") out of range");
  }
  // With three columns, row 2 and column 3 give (2 - 1) * 3 + 3 - 1 = 5.
  return (static_cast<std::size_t>(row) - 1) * columns_.names.size() +
         static_cast<std::size_t>(column) - 1;
}

// The column set's calls do not run Returning, so a lent text outlives them.
int MemoryQuery::ColumnSet::GetCount() {
  const HostCall call(monitor, HostOperation::kGetCount);
  return static_cast<int>(names.size());
}

int MemoryQuery::ColumnSet::GetIndexForString(const char* name) {
  const HostCall call(monitor, HostOperation::kGetIndexForString);
  if (name == nullptr) throw monitor.Violation("GetIndexForString given a null name");
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The first of several matching names wins; positions count from 1, as GetData's columns do.
    if (standin::EqualIgnoringCase(names[i], name)) return static_cast<int>(i) + 1;
  }
  return -1;
}

}  // namespace standin
