#include "memory_query.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "text_match.h"

namespace standin {

MemoryQuery::MemoryQuery(CallMonitor& monitor, std::vector<std::string> columnNames,
                         std::vector<Row> rows, TextLending lending)
    : monitor_(monitor),
      columns_(monitor, std::move(columnNames)),
      rowCount_(rows.size()),
      lending_(lending) {
  cells_.reserve(rows.size() * columns_.names.size());
  for (Row& row : rows) {
    if (row.size() != columns_.names.size()) {
      throw std::invalid_argument("every row needs one text per column");
    }
    for (std::string& text : row) cells_.push_back(std::move(text));
  }
}

std::vector<MemoryQuery::Row> MemoryQuery::rows() const {
  std::vector<Row> table(rowCount_);
  const std::size_t width = columns_.names.size();
  for (std::size_t r = 0; r < rowCount_; ++r) {
    table[r].assign(cells_.begin() + static_cast<std::ptrdiff_t>(r * width),
                    cells_.begin() + static_cast<std::ptrdiff_t>((r + 1) * width));
  }
  return table;
}

std::vector<MemoryQuery::Row> MemoryQuery::TakeRows() {
  const std::size_t width = columns_.names.size();
  std::vector<Row> table(rowCount_);
  for (std::size_t r = 0; r < rowCount_; ++r) {
    table[r].reserve(width);
    for (std::size_t c = 0; c < width; ++c) table[r].push_back(std::move(cells_[r * width + c]));
  }
  cells_ = {};
  rowCount_ = 0;
  return table;
}

int MemoryQuery::GetRowCount() {
  const HostCall call(monitor_, HostOperation::kGetRowCount);
  Returning();
  return static_cast<int>(rowCount_);
}

CCFXStringSet* MemoryQuery::GetColumns() {
  const HostCall call(monitor_, HostOperation::kGetColumns);
  Returning();
  return &columns_;
}

const char* MemoryQuery::GetData(int row, int column) {
  const HostCall call(monitor_, HostOperation::kGetData);
  const std::string& text = Cell(row, column, "GetData");
  if (lending_ == TextLending::kStored) {
    Returning();
    return text.c_str();
  }
  auto fresh = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(fresh.get(), text.c_str(), text.size() + 1);
  lent_ = std::move(fresh);  // releases the text lent by the previous call
  return lent_.get();
}

void MemoryQuery::SetData(int row, int column, const char* text) {
  const HostCall call(monitor_, HostOperation::kSetData);
  if (text == nullptr) throw monitor_.Violation("SetData given null");
  std::string& cell = Cell(row, column, "SetData");
  // Copy before releasing anything: `text` may be the previous GetData result.
  std::string copy(text);
  Returning();
  cell = std::move(copy);
  monitor_.AfterEffect();
}

std::string& MemoryQuery::Cell(int row, int column, const char* operation) {
  const bool inRange = row >= 1 && static_cast<std::size_t>(row) <= rowCount_ && column >= 1 &&
                       static_cast<std::size_t>(column) <= columns_.names.size();
  if (!inRange) {
    throw monitor_.Violation(std::string(operation) + "(" + std::to_string(row) + ", " +
                             std::to_string(column) + ") out of range");
  }
  return cells_[(static_cast<std::size_t>(row) - 1) * columns_.names.size() +
                static_cast<std::size_t>(column) - 1];
}

int MemoryQuery::ColumnSet::GetCount() {
  const HostCall call(monitor, HostOperation::kGetCount);
  return static_cast<int>(names.size());
}

int MemoryQuery::ColumnSet::GetIndexForString(const char* name) {
  const HostCall call(monitor, HostOperation::kGetIndexForString);
  if (name == nullptr) throw monitor.Violation("GetIndexForString given a null name");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (EqualIgnoringAsciiCase(names[i], name)) return static_cast<int>(i) + 1;
  }
  return -1;
}

}  // namespace standin
