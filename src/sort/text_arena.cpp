#include "sort/text_arena.h"

#include <cstring>

namespace tindral {

const char* TextArena::Keep(const char* text, std::size_t length) {
  const std::size_t needed = length + 1;
  if (needed > room_) {
    const std::size_t size = needed > nextBlockSize_ ? needed : nextBlockSize_;
    if (nextBlockSize_ < kLargestBlockSize) nextBlockSize_ *= 2;
    blocks_.reserve(blocks_.size() + 1);  // so that the push below cannot lose the new block
    // Left unset: each copy zeroes the slack after its own terminator, which the next copy
    // overwrites, so every byte a load may touch has a value. Zeroing the whole block would
    // touch every page of it ahead of the copies, which touch them anyway.
    blocks_.push_back(std::unique_ptr<char[]>(new char[size + kLoadSlack]));
    free_ = blocks_.back().get();
    room_ = size;
  }
  char* copy = free_;
  std::memcpy(copy, text, length);
  std::memset(copy + length, 0, 1 + kLoadSlack);  // the terminator and the slack after it
  free_ += needed;
  room_ -= needed;
  return copy;
}

}  // namespace tindral
