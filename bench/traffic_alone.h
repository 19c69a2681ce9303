#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cfx_host.h"

namespace bench_yardsticks {

// The cell calls a sort made on a query, in order, so that exactly those calls can be made
// again on a fresh copy of the same rows with nothing in between: the time no sort that makes
// them can beat. A write records what it handed over: the text just lent by the read before
// it, or else a copy of the text it left in the cell.
class TrafficRecording {
 public:
  // Makes the recorded calls on `query` from call `from` on, in the recorded order.
  void Replay(CCFXQuery* query, std::size_t from = 0) const;

  // The same calls in row order: every read, sorted by row and column, then every write,
  // likewise. A write that handed over the text just lent hands over a copy of the same bytes
  // instead, since no read comes right before it now. What the order of the calls costs, beside
  // Replay: a bound for no sort, since a sort's writes must follow its cycles to keep rows whole.
  // Call PrepareRowOrder once first, untimed. Returns the sum of the first bytes read, for the
  // caller to keep, so that no read is optimised away.
  void PrepareRowOrder();
  unsigned ReplayInRowOrder(CCFXQuery* query) const;

  // Where the moves start, for a sort that first reads its key cells (columns 1 to
  // `keyColumns`) and then moves rows: the first call that writes, or reads another column.
  std::size_t MovesStart(int keyColumns) const;

  long long reads() const { return reads_; }
  long long writes() const { return writes_; }

 private:
  friend class RecordingQuery;

  struct Call {
    int row;
    int column;
    // -1 for a read; for a write, -2 when it handed over the text just read, else where the
    // copy of its text starts in texts_.
    long long text;
  };
  static constexpr long long kRead = -1;
  static constexpr long long kLent = -2;

  std::vector<Call> calls_;
  std::string texts_;  // the copied texts, each with its terminator
  // For each write that handed over a lent text, where a copy of that text starts in
  // lentTexts_, in the order of the calls.
  std::vector<std::size_t> lentCopies_;
  std::string lentTexts_;
  // The calls in row order, for ReplayInRowOrder: the reads, then the writes, each a row,
  // column and text (its start in texts_ or lentTexts_, lent ones marked by kLentBit).
  std::vector<Call> rowOrder_;
  static constexpr long long kLentBit = 1LL << 62;
  long long reads_ = 0;
  long long writes_ = 0;
};

// A query that passes every call on to `inner` and records the cell calls in `recording`.
class RecordingQuery final : public CCFXQuery {
 public:
  RecordingQuery(CCFXQuery* inner, TrafficRecording& recording)
      : inner_(inner), recording_(recording) {}

  int GetRowCount() override { return inner_->GetRowCount(); }
  CCFXStringSet* GetColumns() override { return inner_->GetColumns(); }
  const char* GetData(int row, int column) override;
  void SetData(int row, int column, const char* text) override;

 private:
  CCFXQuery* inner_;
  TrafficRecording& recording_;
  const char* lastLent_ = nullptr;  // what the call before this one lent, if it was a read
};

}  // namespace bench_yardsticks
