#include "bench/traffic_alone.h"

#include <algorithm>
#include <unordered_map>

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
    recording_.handedOver_.emplace_back(recording_.calls_.size(),
                                        reinterpret_cast<std::uintptr_t>(text));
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

void TrafficRecording::LayOutAsHandedOver() {
  std::unordered_map<std::uintptr_t, int> times;
  for (const auto& [call, address] : handedOver_) ++times[address];
  // Texts handed over once, by address, then the others in the order of the calls.
  std::vector<std::pair<std::size_t, std::uintptr_t>> order = handedOver_;
  const auto onceEnd = std::stable_partition(
      order.begin(), order.end(), [&times](const auto& write) { return times[write.second] == 1; });
  std::sort(order.begin(), onceEnd,
            [](const auto& a, const auto& b) { return a.second < b.second; });
  std::string laidOut;
  laidOut.reserve(texts_.size());
  for (const auto& write : order) {
    Call& call = calls_[write.first];
    const char* const text = texts_.data() + call.text;
    call.text = static_cast<long long>(laidOut.size());
    laidOut += text;
    laidOut += '\0';
  }
  texts_ = std::move(laidOut);
}

std::size_t TrafficRecording::MovesStart(int keyColumns) const {
  std::size_t k = 0;
  while (k < calls_.size() && calls_[k].text == kRead && calls_[k].column <= keyColumns) ++k;
  return k;
}

}  // namespace bench_yardsticks
