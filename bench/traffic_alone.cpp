/*
 * Records the cell calls a sort makes and makes them again without the sort. RecordingQuery
 * forwards each call and appends it to the recording, which keeps written texts as offsets into
 * one growing string, since a pointer would dangle when the string reallocates. Replay follows the
 * recorded order, while ReplayInRowOrder walks the sorted list that PrepareRowOrder builds.
 */
#include "bench/traffic_alone.h"

#include <algorithm>
#include <tuple>

namespace bench_yardsticks {

const char* RecordingQuery::GetData(int row, int column) {
  const char* text = inner_->GetData(row, column);
  recording_.calls_.push_back({row, column, TrafficRecording::kRead});
  ++recording_.reads_;
  lastLent_ = text;
  return text;
}

void RecordingQuery::SetData(int row, int column, const char* text) {
  long long kept = TrafficRecording::kLent;
  // Compares addresses, not contents: an equal text held elsewhere is recorded as a copy in
  // texts_.
  if (text == lastLent_) {
    // The offset is taken before appending: lent texts "ab" and then "c" start at 0 and 3,
    // terminators included.
    recording_.lentCopies_.push_back(recording_.lentTexts_.size());
    recording_.lentTexts_ += text;
    recording_.lentTexts_ += '\0';
  } else {
    kept = static_cast<long long>(recording_.texts_.size());
    recording_.texts_ += text;
    recording_.texts_ += '\0';
  }
  inner_->SetData(row, column, text);
  recording_.calls_.push_back({row, column, kept});
  ++recording_.writes_;
  // A write ends the loan, so a second write of the same pointer is stored as a copy. A kLent
  // entry therefore always directly follows its read.
  lastLent_ = nullptr;
}

void TrafficRecording::Replay(CCFXQuery* query, std::size_t from) const {
  // Stays null until a read is replayed, so `from` must not land on a kLent write, whose read
  // would then be skipped.
  const char* lent = nullptr;
  const char* const texts = texts_.data();
  for (std::size_t k = from; k < calls_.size(); ++k) {
    const Call& call = calls_[k];
    if (call.text == kRead) {
      lent = query->GetData(call.row, call.column);
    } else {
      query->SetData(call.row, call.column, call.text == kLent ? lent : texts + call.text);
    }
  }
}

void TrafficRecording::PrepareRowOrder() {
  rowOrder_.clear();
  rowOrder_.reserve(calls_.size());
  std::size_t lent = 0;
  for (const Call& call : calls_) {
    Call placed = call;
    // `lent` advances on kLent calls alone, in step with how SetData filled lentCopies_. Offset 3
    // becomes 2^62 + 3, which no offset into texts_ can reach.
    if (call.text == kLent) placed.text = kLentBit | static_cast<long long>(lentCopies_[lent++]);
    rowOrder_.push_back(placed);
  }
  // Reads before writes, each by row and column; the sort keeps calls on one cell in their
  // order, so a cell written twice ends as the recorded calls left it.
  std::stable_sort(rowOrder_.begin(), rowOrder_.end(), [](const Call& a, const Call& b) {
    return std::make_tuple(a.text != kRead, a.row, a.column) <
           std::make_tuple(b.text != kRead, b.row, b.column);
  });
}

unsigned TrafficRecording::ReplayInRowOrder(CCFXQuery* query) const {
  const char* const texts = texts_.data();
  const char* const lentTexts = lentTexts_.data();
  unsigned seen = 0;
  for (const Call& call : rowOrder_) {
    // This test must come first: kRead is -1, whose bits are all set, so it would also pass the
    // kLentBit test below.
    if (call.text == kRead) {
      seen += static_cast<unsigned char>(*query->GetData(call.row, call.column));
    } else if ((call.text & kLentBit) != 0) {
      query->SetData(call.row, call.column, lentTexts + (call.text & ~kLentBit));
    } else {
      query->SetData(call.row, call.column, texts + call.text);
    }
  }
  return seen;
}

std::size_t TrafficRecording::MovesStart(int keyColumns) const {
  // With keyColumns 2, reads of columns 1, 2, 1 and then 3 give 3. If the calls are all key reads
  // the result is their count, and a Replay from there does nothing.
  std::size_t k = 0;
  while (k < calls_.size() && calls_[k].text == kRead && calls_[k].column <= keyColumns) ++k;
  return k;
}

}  // namespace bench_yardsticks
