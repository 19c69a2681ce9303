/*
 * Records a sort's cell calls and makes them again. RecordingQuery forwards each call to the query
 * it wraps, then appends it to the recording; Replay walks that list on another query, keeping the
 * last lent pointer for the writes that pass it on.
 */
#include "bench/traffic_alone.h"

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
  if (text != lastLent_) {
    // An offset, since texts_ may move as it grows: after "ab" and its NUL the next text starts at
    // 3.
    kept = static_cast<long long>(recording_.texts_.size());
    recording_.texts_ += text;
    recording_.texts_ += '\0';
  }
  inner_->SetData(row, column, text);
  recording_.calls_.push_back({row, column, kept});
  ++recording_.writes_;
  lastLent_ = nullptr;
}

void TrafficRecording::Replay(CCFXQuery* query, std::size_t from) const {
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

std::size_t TrafficRecording::MovesStart(int keyColumns) const {
  std::size_t k = 0;
  while (k < calls_.size() && calls_[k].text == kRead && calls_[k].column <= keyColumns) ++k;
  return k;
}

}  // namespace bench_yardsticks
