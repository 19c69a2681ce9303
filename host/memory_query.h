#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cfx_host.h"
#include "host/call_monitor.h"
#include "host/cell_texts.h"
#include "host/lent_text_buffers.h"

namespace standin {

// How GetData hands out a cell's text.
enum class TextLending {
  // A copy in one of two buffers used in turn, good until the next call on the query returns;
  // a tag that keeps the text longer reads poisoned memory (caught by AddressSanitizer).
  kUntilNextCall,
  // The stored text itself, valid until that cell is written: lighter, for large runs. Room
  // that overwritten texts held is then never given back, since any text may still be lent.
  kStored,
};

// An in-memory query: named columns and rows of texts. Column names match ignoring ASCII case.
class MemoryQuery final : public CCFXQuery {
 public:
  using Row = std::vector<std::string>;

  // Every row must have one text per column.
  MemoryQuery(CallMonitor& monitor, std::vector<std::string> columnNames,
              const std::vector<Row>& rows, TextLending lending = TextLending::kUntilNextCall);
  // The cells' width must be the number of columns.
  MemoryQuery(CallMonitor& monitor, std::vector<std::string> columnNames, CellTexts cells,
              TextLending lending = TextLending::kUntilNextCall);

  int GetRowCount() override;
  CCFXStringSet* GetColumns() override;
  const char* GetData(int row, int column) override;
  void SetData(int row, int column, const char* text) override;

  // The table as it stands, read without counting or faults.
  const std::vector<std::string>& columnNames() const { return columns_.names; }
  std::vector<Row> rows() const { return cells_.Rows(); }
  const CellTexts& cells() const { return cells_; }
  // Moves the cells out, leaving the query without rows: for writing a large query without a
  // copy.
  CellTexts TakeCells();
  std::size_t rowCount() const { return cells_.rowCount(); }

 private:
  class ColumnSet final : public CCFXStringSet {
   public:
    ColumnSet(CallMonitor& callMonitor, std::vector<std::string> columnNames)
        : monitor(callMonitor), names(std::move(columnNames)) {}
    int GetCount() override;
    int GetIndexForString(const char* name) override;

    CallMonitor& monitor;
    std::vector<std::string> names;
  };

  // Checks a cell address and returns the cell's index, or raises a contract violation.
  std::size_t Cell(int row, int column, const char* operation);
  // Called as each query operation returns: the text lent by the previous GetData expires.
  void Returning() {
    if (lentText_ != nullptr && lending_ == TextLending::kUntilNextCall) lent_.Expire();
    lentText_ = nullptr;
  }
  // Whether `text` is the text that the last GetData lent, unchanged: a SetData given it shares
  // the lent cell's text instead of copying it, as a server keeps one value for both cells.
  bool IsLentText(const char* text) const;

  CallMonitor& monitor_;
  ColumnSet columns_;
  // Every cell in one block, row after row, so that a row is one place in memory as it would be
  // in a server's own table.
  CellTexts cells_;
  TextLending lending_;
  // What the last GetData lent (the copy, under kUntilNextCall) and the cell it came from.
  LentTextBuffers lent_;
  const char* lentText_ = nullptr;
  std::size_t lentCell_ = 0;
};

}  // namespace standin
