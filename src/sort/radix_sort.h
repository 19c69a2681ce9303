#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tindral {

// One row in the ranking: its key column entry and an integer key that orders it (its folded
// prefix, or the next eight bytes of its text, complemented for a descending key so that
// ascending integers always mean the key's own order). Packed to 12 bytes, since a third less to
// move is a third less time in the radix passes.
#pragma pack(push, 4)
struct RankEntry {
  std::uint64_t key;
  std::uint32_t index;
};
#pragma pack(pop)
static_assert(sizeof(RankEntry) == 12, "entries are packed");

// A key's bytes, and the shift of its most significant one: the in-place radix sort starts there.
constexpr int kKeyBytes = static_cast<int>(sizeof(std::uint64_t));
constexpr int kTopByteShift = 8 * (kKeyBytes - 1);

// The order of entries by their integers alone; an object, so that the sorts inline it.
struct KeyBefore {
  bool operator()(const RankEntry& a, const RankEntry& b) const { return a.key < b.key; }
};

// Orders [first, last) by key, most significant byte first from the byte at `shift`, in place
// (an American flag sort, so no second array is claimed). Entries of equal keys end in no set
// order.
void SortByKey(RankEntry* first, RankEntry* last, int shift);

// Orders entries [0, count) by key: entries that come in order, or in its reverse, are spared
// the sort; long ranges are sorted least significant byte first through scratch memory that
// lives only for this sort. May swap `entries` with the scratch. Throws std::bad_alloc when the
// scratch cannot be had, the entries then as they were.
void SortPrefixes(std::unique_ptr<RankEntry[]>& entries, std::size_t count);

}  // namespace tindral
