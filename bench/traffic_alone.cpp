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
    kept = static_cast<long long>(recording_.texts_.size());
    recording_.texts_ += text;
    recording_.texts_ += '\0';
  }
  inner_->SetData(row, column, text);
  recording_.calls_.push_back({row, column, kept});
  ++recording_.writes_;
  lastLent_ = nullptr;
}

void TrafficRecording::Replay(CCFXQuery* query) const {
  const char* lent = nullptr;
  const char* const texts = texts_.data();
  for (const Call& call : calls_) {
    if (call.text == kRead) {
      lent = query->GetData(call.row, call.column);
    } else {
      query->SetData(call.row, call.column, call.text == kLent ? lent : texts + call.text);
    }
  }
}

}  // namespace bench_yardsticks
