#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace tindral {

// Keeps copies of many short texts in large blocks, so that copying a key column costs a few
// allocations instead of one per cell. Every copy lives as long as the arena. Eight bytes may be
// read from any place in a copy up to its terminator: blocks end in zeroed slack for that.
class TextArena {
 public:
  // Copies `length` bytes of `text` and a terminating zero; returns the copy. Throws
  // std::bad_alloc when no block can be had.
  const char* Keep(const char* text, std::size_t length);

  // The bytes past a copy's terminator that a load of eight bytes may touch.
  static constexpr std::size_t kLoadSlack = 7;

 private:
  // Blocks start small, so that a short query claims little, and double up to the largest; a
  // longer text gets a block of its own. At the largest, 10^6 texts of ten bytes take about
  // 170 blocks; neither size is from a benchmark.
  static constexpr std::size_t kFirstBlockSize = 256;
  static constexpr std::size_t kLargestBlockSize = std::size_t{64} * 1024;

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t room_ = 0;
  std::size_t nextBlockSize_ = kFirstBlockSize;
};

}  // namespace tindral
