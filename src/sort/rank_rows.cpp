#include "sort/rank_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "sort/key_column.h"

namespace {

// One row in the ranking: its key column entry and that entry's prefix, complemented for a
// descending key so that ascending integers always mean the key's own order.
struct RankEntry {
  std::uint64_t key;
  std::size_t index;
};

std::uint64_t DirectedPrefix(const KeyColumn& column, std::size_t index, SortDirection direction) {
  const std::uint64_t prefix = column.prefix(index);
  return direction == kAscending ? prefix : ~prefix;
}

constexpr std::ptrdiff_t kRadixMinRun = 64;  // shorter runs sort faster by comparison

// Orders [first, last) by key, most significant byte first, in place: each pass deals the
// entries into 256 buckets by one byte (an American flag sort, so no second array is claimed)
// and goes on into each bucket with the next byte. Entries of equal keys end in no set order.
void SortByKey(RankEntry* first, RankEntry* last, int shift) {
  const auto byKey = [](const RankEntry& a, const RankEntry& b) { return a.key < b.key; };
  for (;;) {
    if (last - first < kRadixMinRun || shift < 0) {
      std::sort(first, last, byKey);
      return;
    }
    const auto digit = [shift](const RankEntry& e) {
      return static_cast<std::size_t>((e.key >> shift) & 0xFF);
    };
    std::size_t counts[256] = {};
    for (const RankEntry* e = first; e != last; ++e) ++counts[digit(*e)];
    // A byte that every entry shares deals nothing: go on with the next one.
    if (counts[digit(*first)] == static_cast<std::size_t>(last - first)) {
      shift -= 8;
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

// Orders entries [begin, end) by the key's texts in its direction: by the packed prefixes first,
// then, only inside runs of equal prefixes, by the rest of the texts.
void OrderEntries(std::vector<RankEntry>& entries, std::size_t begin, std::size_t end,
                  const KeyColumn& column, SortDirection direction) {
  const auto first = entries.begin() + static_cast<std::ptrdiff_t>(begin);
  const auto last = entries.begin() + static_cast<std::ptrdiff_t>(end);
  SortByKey(entries.data() + begin, entries.data() + end, 56);
  for (auto run = first; run != last;) {
    auto runEnd = run + 1;
    while (runEnd != last && runEnd->key == run->key) ++runEnd;
    if (runEnd - run > 1 && column.HasTail(run->index)) {
      std::sort(run, runEnd, [&](const RankEntry& a, const RankEntry& b) {
        return direction * column.CompareTails(a.index, b.index) < 0;
      });
    }
    run = runEnd;
  }
}

// True when two neighbouring entries, ordered by OrderEntries, hold equal texts.
bool SameText(const KeyColumn& column, const RankEntry& a, const RankEntry& b) {
  return a.key == b.key && column.CompareTails(a.index, b.index) == 0;
}

}  // namespace

std::vector<int> RankRows(CCFXQuery* query, int first, int last, SortKey firstKey,
                          const SortKey* secondKey, KeyCells& cells) {
  const auto count = static_cast<std::size_t>(last - first) + 1;
  KeyColumn& firstTexts = cells.first;
  for (std::size_t i = 0; i < count; ++i) {
    firstTexts.Read(query, first + static_cast<int>(i), firstKey.column, i);
  }
  std::vector<RankEntry> entries(count);
  for (std::size_t i = 0; i < count; ++i) {
    entries[i] = {DirectedPrefix(firstTexts, i, firstKey.direction), i};
  }
  OrderEntries(entries, 0, count, firstTexts, firstKey.direction);

  // startsGroup[k]: entry k is the first of its run of equal first keys.
  std::vector<bool> startsGroup(count, true);
  for (std::size_t k = 1; k < count; ++k) {
    startsGroup[k] = !SameText(firstTexts, entries[k - 1], entries[k]);
  }

  std::vector<int> ranks(count);
  if (secondKey == nullptr) {
    int rank = 0;
    for (std::size_t k = 0; k < count; ++k) {
      if (k > 0 && startsGroup[k]) ++rank;
      ranks[entries[k].index] = rank;
    }
    return ranks;
  }

  // The second key decides only among rows whose first keys tie, so only theirs are read, in
  // row order.
  std::vector<bool>& tied = cells.secondRead;
  for (std::size_t k = 0; k < count; ++k) {
    const bool groupOfOne = startsGroup[k] && (k + 1 == count || startsGroup[k + 1]);
    tied[entries[k].index] = !groupOfOne;
  }
  KeyColumn& secondTexts = *cells.second;
  for (std::size_t i = 0; i < count; ++i) {
    if (tied[i]) secondTexts.Read(query, first + static_cast<int>(i), secondKey->column, i);
  }
  for (std::size_t begin = 0; begin < count;) {
    std::size_t end = begin + 1;
    while (end < count && !startsGroup[end]) ++end;
    if (end - begin > 1) {
      for (std::size_t k = begin; k < end; ++k) {
        entries[k].key = DirectedPrefix(secondTexts, entries[k].index, secondKey->direction);
      }
      OrderEntries(entries, begin, end, secondTexts, secondKey->direction);
    }
    begin = end;
  }
  int rank = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0 && (startsGroup[k] || !SameText(secondTexts, entries[k - 1], entries[k]))) ++rank;
    ranks[entries[k].index] = rank;
  }
  return ranks;
}
