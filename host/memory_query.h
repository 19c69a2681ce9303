#pragma once

#include <memory>
#include <string>
#include <vector>

#include "call_monitor.h"
#include "cfx_host.h"

namespace standin {

// How GetData hands out a cell's text.
enum class TextLending {
  // A fresh buffer each call, released when the next call on the query returns, so that a tag
  // which keeps the text longer reads freed memory (caught by AddressSanitizer).
  kUntilNextCall,
  // The stored text itself, valid until that cell is written: lighter, for large runs.
  kStored,
};

// An in-memory query: named columns and rows of texts. Column names match ignoring ASCII case.
class MemoryQuery final : public CCFXQuery {
 public:
  using Row = std::vector<std::string>;

  // Every row must have one text per column.
  MemoryQuery(CallMonitor& monitor, std::vector<std::string> columnNames, std::vector<Row> rows,
              TextLending lending = TextLending::kUntilNextCall);

  int GetRowCount() override;
  CCFXStringSet* GetColumns() override;
  const char* GetData(int row, int column) override;
  void SetData(int row, int column, const char* text) override;

  // The table as it stands, read without counting or faults.
  const std::vector<std::string>& columnNames() const { return columns_.names; }
  std::vector<Row> rows() const;
  // Moves the rows out, leaving the query empty: for writing a large query without a copy.
  std::vector<Row> TakeRows();
  std::size_t rowCount() const { return rowCount_; }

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

  // Checks a cell address and returns the stored text, or raises a contract violation.
  std::string& Cell(int row, int column, const char* operation);
  // Called as each query operation returns: the text lent by the previous GetData expires.
  void Returning() { lent_.reset(); }

  CallMonitor& monitor_;
  ColumnSet columns_;
  // Every cell in one block, row after row, so that a row is one place in memory as it would be
  // in a server's own table.
  std::vector<std::string> cells_;
  std::size_t rowCount_ = 0;
  TextLending lending_;
  std::unique_ptr<char[]> lent_;
};

}  // namespace standin
