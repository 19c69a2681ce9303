#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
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

  // Where the moves start, for a sort that first reads its key cells (columns 1 to
  // `keyColumns`) and then moves rows: the first call that writes, or reads another column.
  std::size_t MovesStart(int keyColumns) const;

  // Lays the copied texts out again in the order of the addresses the sort handed them over
  // from, where each address handed over once: the texts then lie as a sort that read its key
  // cells in row order and kept them in that order has them, and the replay reads them at the
  // places that sort reads its copies from. A text from an address handed over more than once
  // (a buffer the sort reuses, or one copy shared by equal texts) stays in the order of the
  // calls, as the sort finds such texts near at hand.
  void LayOutAsHandedOver();

  // The copied texts, each with its terminator, as they are laid out.
  const std::string& texts() const { return texts_; }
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
  // For each write that copied its text: the call's index and the address it handed over.
  std::vector<std::pair<std::size_t, std::uintptr_t>> handedOver_;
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
