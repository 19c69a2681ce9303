#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "sort/small_buffer.h"

namespace tindral {

// Where groups of equal texts start, a bit per entry position: ranking numbers the groups in
// order. A few hundred entries keep their bits inside the object, so that a small query claims
// no heap block for them.
class GroupStarts {
 public:
  explicit GroupStarts(std::size_t count) : words_((count + 63) / 64) {
    std::fill(words_.data(), words_.data() + (count + 63) / 64, std::uint64_t{0});
  }
  void Mark(std::size_t k) { words_[k / 64] |= std::uint64_t{1} << (k % 64); }
  void Unmark(std::size_t k) { words_[k / 64] &= ~(std::uint64_t{1} << (k % 64)); }
  void Clear() { std::fill(words_.data(), words_.data() + words_.capacity(), std::uint64_t{0}); }
  bool operator[](std::size_t k) const { return ((words_[k / 64] >> (k % 64)) & 1) != 0; }

 private:
  SmallBuffer<std::uint64_t, 4> words_;
};

}  // namespace tindral
