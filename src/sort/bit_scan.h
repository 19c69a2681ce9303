#pragma once

// Where the lowest and highest set bits of a word are, in one instruction where the compiler
// has one.

#include <cstdint>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace tindral::bit_scan {

// Index of the lowest set bit; `bits` must not be 0.
inline int LowestBit(std::uint64_t bits) {
#if defined(_MSC_VER) && !defined(__clang__)
  unsigned long index;
  _BitScanForward64(&index, bits);
  return static_cast<int>(index);
#else
  return __builtin_ctzll(bits);
#endif
}

// Index of the highest set bit; `bits` must not be 0.
inline int HighestBit(std::uint64_t bits) {
#if defined(_MSC_VER) && !defined(__clang__)
  unsigned long index;
  _BitScanReverse64(&index, bits);
  return static_cast<int>(index);
#else
  return 63 - __builtin_clzll(bits);
#endif
}

}  // namespace tindral::bit_scan
