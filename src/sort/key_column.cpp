#include "sort/key_column.h"

#include <cstring>

#include "sort/compare_text.h"

namespace {

constexpr std::size_t kPrefixBytes = sizeof(std::uint64_t);

}  // namespace

void KeyColumn::Read(CCFXQuery* query, int row, int column, std::size_t index) {
  const char* text = query->GetData(row, column);
  std::uint64_t packed = 0;
  std::size_t length = 0;
  for (; length < kPrefixBytes && text[length] != '\0'; ++length) {
    packed |= std::uint64_t{static_cast<unsigned char>(text[length])}
              << (8 * (kPrefixBytes - 1 - length));
  }
  raw_[index] = packed;
  // A text shorter than eight bytes is all in its prefix: its zero padding stands for the
  // terminator, which sorts before every byte, as CompareTextNoCase has it.
  if (length == kPrefixBytes) {
    const char* tail = text + kPrefixBytes;
    const std::size_t tailLength = std::strlen(tail);
    if (tails_.empty()) tails_.resize(raw_.size());
    tails_[index] = arena_.Keep(tail, tailLength);
    length += tailLength;
  }
  if (length > longest_) longest_ = length;
}

int KeyColumn::CompareTails(std::size_t a, std::size_t b) const {
  if (!HasTail(a)) return 0;  // equal prefixes without tails are equal texts
  return CompareTextNoCase(tails_[a], tails_[b]);
}

const char* KeyColumn::Text(std::size_t index, char* buffer) const {
  const std::uint64_t packed = raw_[index];
  for (std::size_t k = 0; k < kPrefixBytes; ++k) {
    buffer[k] = static_cast<char>(packed >> (8 * (kPrefixBytes - 1 - k)));
  }
  if (HasTail(index)) {
    std::memcpy(buffer + kPrefixBytes, tails_[index], std::strlen(tails_[index]) + 1);
  } else {
    buffer[kPrefixBytes] = '\0';  // the padding already ends a shorter text
  }
  return buffer;
}
