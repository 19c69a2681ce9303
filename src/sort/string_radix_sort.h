#pragma once

// The ranking's tails: how entries whose first eight folded bytes tie are ordered by the rest of
// their texts (string_radix_sort.cpp names the technique).

#include <cstdint>

#include "sort/group_starts.h"
#include "sort/key_column.h"
#include "sort/radix_sort.h"
#include "sort/sort_key.h"

namespace tindral {

// `key` as it orders in `direction`: complemented for a descending key, so that ascending
// integers always mean the key's own order.
inline std::uint64_t Directed(std::uint64_t key, SortDirection direction) {
  return direction == kAscending ? key : ~key;
}

// True when an entry's text ends within the eight bytes its key holds: the key's lowest byte is
// the padding. Read from the entry itself, so that no tie needs a look into the column.
inline bool EndsInKey(const RankEntry& entry, SortDirection direction) {
  return (Directed(entry.key, direction) & 0xFF) == 0;
}

// The sign of entry a's text against entry b's, both of whose directed prefixes are equal
// and hold no end of text: their texts agree on their first eight bytes, so they are compared
// from there, a word at a time, folded.
inline int CompareTails(const KeyColumn& column, std::size_t a, std::size_t b) {
  for (std::size_t at = kKeyBytes;; at += kKeyBytes) {
    if (KeyColumn::SameWord(column.Whole(a) + at, column.Whole(b) + at)) continue;
    const std::uint64_t x = column.PrefixAt(a, at);
    const std::uint64_t y = column.PrefixAt(b, at);
    if (x != y) return x < y ? -1 : 1;
    if ((x & 0xFF) == 0) return 0;  // both end within these bytes
  }
}

// The sign of entry a's text against entry b's in `direction`, entries whose directed prefixes
// were just loaded from `column`.
inline int CompareEntries(const RankEntry& a, const RankEntry& b, const KeyColumn& column,
                          SortDirection direction) {
  if (a.key != b.key) return a.key < b.key ? -1 : 1;
  if (EndsInKey(a, direction)) return 0;
  return direction * CompareTails(column, a.index, b.index);
}

// Marks in `starts` the start of every group of equal texts among entries [first, last), which
// are ordered by their directed prefixes, and orders each run of equal prefixes by the rest of
// its texts. `first` itself is marked; positions count from `base`.
void OrderRuns(RankEntry* first, RankEntry* last, const KeyColumn& column, SortDirection direction,
               const RankEntry* base, GroupStarts& starts);

}  // namespace tindral
