#pragma once

namespace tindral {

// Maps only the ASCII capitals A-Z to a-z; every other byte, 0x80 and up included, stays.
inline unsigned char FoldCase(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// Compares two NUL-terminated texts byte by byte as unsigned values, folding only A-Z to a-z.
// Returns -1, 0 or +1; a text that is a prefix of the other sorts first.
int CompareTextNoCase(const char* a, const char* b);

}  // namespace tindral
