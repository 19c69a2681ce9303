#include "sort/radix_sort.h"

#include <algorithm>
#include <utility>

#include "sort/bit_scan.h"

namespace tindral {

namespace {

// Where the radix sorts give way, each value with what was measured of it.
//
// Shorter runs are sorted by comparison: a deal's 256 counters cost more than it saves there.
// Callgrind's counts at 10^5 rows (the real-keys benchmark, random order, five shapes): 32 takes
// 0.5 to 3.5 % more instructions; 128 the same within 0.1 %, but 1.6 % fewer on department then
// e-mail.
constexpr std::ptrdiff_t kRadixMinRun = 64;
// Fewer entries sort as fast in place (SortByKey) as through scratch memory, which would claim
// a second array of them. On the real-keys benchmark at 1,000 to 4,000 rows
// (bench/results/2026-12-24-sorter-constants.md), 256 took 0.95 to 1.16 of this value's time
// and 4096 took 0.91 to 1.10, in one run whose rounds spread by about ±10 %: neither clearly
// better.
constexpr std::size_t kScratchMinCount = 1024;

// Orders data[0, count) by key, least significant byte first, between `data` and `scratch`,
// room for as many entries: one pass counts every byte, then each byte that not every entry
// shares deals the entries once, stably, from one array to the other. Short keys leave their
// low bytes zero, so only the bytes that hold letters cost a pass. Returns the array that holds
// the result, `data` or `scratch`.
RankEntry* SortByKeyThrough(RankEntry* data, std::size_t count, RankEntry* scratch) {
  std::uint32_t counts[kKeyBytes][256] = {};
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint64_t key = data[k].key;
    for (int b = 0; b < kKeyBytes; ++b) ++counts[b][(key >> (8 * b)) & 0xFF];
  }
  RankEntry* from = data;
  RankEntry* to = scratch;
  for (int b = 0; b < kKeyBytes; ++b) {
    const int shift = 8 * b;
    std::uint32_t* const bucketCounts = counts[b];
    if (bucketCounts[(from[0].key >> shift) & 0xFF] == count) continue;
    std::uint32_t next[256];
    std::uint32_t at = 0;
    for (int d = 0; d < 256; ++d) {
      next[d] = at;
      at += bucketCounts[d];
    }
    for (std::size_t k = 0; k < count; ++k) {
      to[next[(from[k].key >> shift) & 0xFF]++] = from[k];
    }
    std::swap(from, to);
  }
  return from;
}

}  // namespace

// Each pass deals the entries into 256 buckets by one byte and goes on into each bucket with the
// next byte. The pass that counts a byte also finds which bits any two entries differ in, so
// that a stretch of bytes they all share (a long common prefix, or the top of a short number)
// costs one more pass, not one per byte.
void SortByKey(RankEntry* first, RankEntry* last, int shift) {
  for (;;) {
    if (last - first < kRadixMinRun || shift < 0) {
      std::sort(first, last, KeyBefore{});
      return;
    }
    const auto digit = [shift](const RankEntry& e) {
      return static_cast<std::size_t>((e.key >> shift) & 0xFF);
    };
    std::size_t counts[256] = {};
    std::uint64_t inAll = ~std::uint64_t{0};
    std::uint64_t inAny = 0;
    for (const RankEntry* e = first; e != last; ++e) {
      ++counts[digit(*e)];
      inAll &= e->key;
      inAny |= e->key;
    }
    const std::uint64_t differ = inAll ^ inAny;
    if (differ == 0) return;  // all keys equal
    // The callers' deals leave the entries agreeing on every byte above `shift`, so this is
    // `shift` or below.
    const int firstDiffering = bit_scan::HighestBit(differ) & ~7;
    if (firstDiffering != shift) {
      // This byte is shared: go on from the first that is not.
      shift = firstDiffering;
      continue;
    }
    RankEntry* next[256];
    RankEntry* end[256];
    RankEntry* at = first;
    for (std::size_t b = 0; b < 256; ++b) {
      next[b] = at;
      at += counts[b];
      end[b] = at;
    }
    for (std::size_t b = 0; b < 256; ++b) {
      while (next[b] != end[b]) {
        RankEntry moving = *next[b];
        for (std::size_t d = digit(moving); d != b; d = digit(moving)) {
          std::swap(moving, *next[d]++);
        }
        *next[b]++ = moving;
      }
    }
    for (std::size_t b = 0; b < 256; ++b) {
      RankEntry* bucketEnd = end[b];
      RankEntry* bucketStart = bucketEnd - counts[b];
      if (counts[b] > 1) SortByKey(bucketStart, bucketEnd, shift - 8);
    }
    return;
  }
}

void SortPrefixes(std::unique_ptr<RankEntry[]>& entries, std::size_t count) {
  // Entries of equal prefixes may stand in any order, as after any sort.
  const auto after = [](const RankEntry& a, const RankEntry& b) { return KeyBefore{}(b, a); };
  if (std::is_sorted(entries.get(), entries.get() + count, KeyBefore{})) {
    // already in order
  } else if (std::is_sorted(entries.get(), entries.get() + count, after)) {
    std::reverse(entries.get(), entries.get() + count);
  } else if (count >= kScratchMinCount) {
    std::unique_ptr<RankEntry[]> scratch(new RankEntry[count]);
    if (SortByKeyThrough(entries.get(), count, scratch.get()) == scratch.get()) {
      entries.swap(scratch);
    }
  } else {
    SortByKey(entries.get(), entries.get() + count, kTopByteShift);
  }
}

}  // namespace tindral
