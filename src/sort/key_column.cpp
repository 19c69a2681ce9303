#include "sort/key_column.h"

namespace tindral {

void KeyColumn::Read(CCFXQuery* query, int row, int column, std::size_t index) {
  const char* text = query->GetData(row, column);
  std::size_t length = 0;
  const std::uint64_t packed = PackUpTo8(text, length);
  // A text shorter than eight bytes is all in its prefix: its zero padding stands for the
  // terminator, which sorts before every byte, as CompareTextNoCase has it.
  if (length < kPrefixBytes) {
    entries_[index].packed = packed;
    return;
  }
  length += std::strlen(text + kPrefixBytes);
  if (long_.empty()) long_.resize(entries_.size(), false);
  entries_[index].whole = repeated_.Keep(text, length, packed, arena_);
  long_[index] = true;
}

const char* KeyColumn::Text(std::size_t index, char* buffer) const {
  if (HasTail(index)) return entries_[index].whole;
  const std::uint64_t packed = entries_[index].packed;
  for (std::size_t k = 0; k < kPrefixBytes; ++k) {
    buffer[k] = static_cast<char>(packed >> (8 * (kPrefixBytes - 1 - k)));
  }
  buffer[kPrefixBytes] = '\0';  // the padding already ends a shorter text
  return buffer;
}

}  // namespace tindral
