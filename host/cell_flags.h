#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace standin {

// One flag a cell, 64 to a word. Unlike std::vector<bool>, a run of flags can be appended a
// word at a time (AppendFirst), which is how a table joins the flags of parts filled apart.
class CellFlags {
 public:
  std::size_t size() const { return size_; }
  bool operator[](std::size_t i) const { return ((words_[i / kBits] >> (i % kBits)) & 1U) != 0; }

  void Set(std::size_t i, bool on) {
    const std::uint64_t bit = std::uint64_t{1} << (i % kBits);
    words_[i / kBits] = on ? words_[i / kBits] | bit : words_[i / kBits] & ~bit;
  }
  void PushBack(bool on) {
    if (size_ % kBits == 0) words_.push_back(0);
    ++size_;
    Set(size_ - 1, on);
  }
  void Reserve(std::size_t flags) { words_.reserve(Words(flags)); }
  // Makes it `flags` long, every flag clear.
  void Assign(std::size_t flags) {
    words_.assign(Words(flags), 0);
    size_ = flags;
  }
  // Appends the first `count` flags of `other`.
  void AppendFirst(const CellFlags& other, std::size_t count) {
    const std::size_t shift = size_ % kBits;
    words_.resize(Words(size_ + count), 0);
    std::size_t at = size_ / kBits;
    for (std::size_t w = 0; w < Words(count); ++w) {
      std::uint64_t word = other.words_[w];
      const std::size_t left = count - w * kBits;
      if (left < kBits) word &= (std::uint64_t{1} << left) - 1;  // only the flags appended
      words_[at] |= word << shift;
      if (shift != 0 && at + 1 < words_.size()) words_[at + 1] |= word >> (kBits - shift);
      ++at;
    }
    size_ += count;
  }

 private:
  static constexpr std::size_t kBits = 64;
  static std::size_t Words(std::size_t flags) { return (flags + kBits - 1) / kBits; }

  std::vector<std::uint64_t> words_;
  std::size_t size_ = 0;
};

}  // namespace standin
