#include "sort/key_column.h"

#include <cstring>

#include "sort/compare_text.h"

namespace {

constexpr std::size_t kPrefixBytes = sizeof(std::uint64_t);

}  // namespace

void KeyColumn::Read(CCFXQuery* query, int row, int column, std::size_t index) {
  const char* text = query->GetData(row, column);
  std::uint64_t prefix = 0;
  std::size_t length = 0;
  for (; length < kPrefixBytes && text[length] != '\0'; ++length) {
    prefix |= std::uint64_t{FoldCase(static_cast<unsigned char>(text[length]))}
              << (8 * (kPrefixBytes - 1 - length));
  }
  prefixes_[index] = prefix;
  // A text shorter than eight bytes is all in its prefix: its zero padding stands for the
  // terminator, which sorts before every byte, as CompareTextNoCase has it.
  if (length == kPrefixBytes) {
    const char* tail = text + kPrefixBytes;
    tails_[index] = arena_.Keep(tail, std::strlen(tail));
  }
}

int KeyColumn::CompareTails(std::size_t a, std::size_t b) const {
  if (!HasTail(a)) return 0;  // equal prefixes without tails are equal texts
  return CompareTextNoCase(tails_[a], tails_[b]);
}
