#include "sort/repeated_texts.h"

#include <cstring>
#include <limits>

namespace tindral {

namespace {

// Mixes a text's length and its first and last eight bytes into 64 bits whose high bits spread
// texts that differ anywhere in those bytes (the multiplications carry every byte upward).
std::uint64_t HashOf(const char* text, std::size_t length, std::uint64_t head) {
  std::uint64_t tail;
  std::memcpy(&tail, text + length - sizeof tail, sizeof tail);
  std::uint64_t hash = (head * 0x9E3779B97F4A7C15U) ^ (tail * 0xC2B2AE3D27D4EB4FU) ^ length;
  hash *= 0xBF58476D1CE4E5B9U;
  return hash ^ (hash >> 31);
}

}  // namespace

void RepeatedTexts::Claim() {
  int bits = kFewestSlotBits;
  while (bits < kMostSlotBits && (std::size_t{2} << bits) * kCellsPerSlot <= columnSize_) ++bits;
  slots_.resize(std::size_t{1} << bits);
  slotBits_ = bits;
}

const char* RepeatedTexts::Keep(const char* text, std::size_t length, std::uint64_t head,
                                TextArena& arena) {
  if (givenUp_ || length > std::numeric_limits<std::uint32_t>::max()) {
    return arena.Keep(text, length);
  }
  if (slots_.empty()) Claim();
  const std::uint64_t hash = HashOf(text, length, head);
  Slot& slot = slots_[hash >> (64 - slotBits_)];
  const auto check = static_cast<std::uint32_t>(hash);
  const bool found = slot.text != nullptr && slot.check == check && slot.length == length &&
                     std::memcmp(slot.text, text, length) == 0;
  if (!found) slot = {arena.Keep(text, length), static_cast<std::uint32_t>(length), check};
  const char* const copy = slot.text;
  // The table's first texts, as many as it has slots, decide whether it stays.
  if (looked_ < slots_.size()) {
    ++looked_;
    found_ += found;
    if (looked_ == slots_.size() && found_ * kWorthItOneIn < looked_) Release();
  }
  return copy;
}

void RepeatedTexts::Release() {
  std::vector<Slot>().swap(slots_);
  givenUp_ = true;
}

}  // namespace tindral
