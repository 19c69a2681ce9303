#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace cfxhost {

// Gathers formatted output and hands it on in large pieces, so that a query is written as it is
// formatted and never held whole. Once handing on fails, the rest is dropped: the writer finds
// out from failed() after Finish.
class ByteSink {
 public:
  // Takes one piece; false when it could not be written (the reason left where the system
  // leaves it, errno or GetLastError).
  using Drain = std::function<bool(const char* bytes, std::size_t size)>;

  // The buffer grows to a piece as output comes, so that a small query claims little.
  explicit ByteSink(Drain drain) : drain_(std::move(drain)) {}

  void Append(std::string_view bytes) {
    if (bytes.size() >= kPiece) {
      // A piece already: handed on as it stands, after what came before it.
      HandOn();
      if (!failed_) failed_ = !drain_(bytes.data(), bytes.size());
      return;
    }
    buffer_.append(bytes.data(), bytes.size());
    if (buffer_.size() >= kPiece) HandOn();
  }
  void Append(char byte) {
    buffer_ += byte;
    if (buffer_.size() >= kPiece) HandOn();
  }
  // Hands on what is left; true when everything was written.
  bool Finish() {
    HandOn();
    return !failed_;
  }
  bool failed() const { return failed_; }

 private:
  // Large enough that the system's calls cost little per byte, small beside any query.
  static constexpr std::size_t kPiece = std::size_t{1} << 16;

  void HandOn() {
    if (!failed_ && !buffer_.empty()) failed_ = !drain_(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

  Drain drain_;
  std::string buffer_;
  bool failed_ = false;
};

// What writes a query into a sink, once or, when a first attempt's output had to be dropped,
// again.
using Producer = std::function<void(ByteSink&)>;

}  // namespace cfxhost
