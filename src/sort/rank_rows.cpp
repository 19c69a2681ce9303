#include "sort/rank_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sort/key_column.h"

namespace {

// One row in the ranking: its key column entry and that entry's prefix, complemented for a
// descending key so that ascending integers always mean the key's own order. Packed to 12
// bytes, since a third less to move is a third less time in the radix passes.
#pragma pack(push, 4)
struct RankEntry {
  std::uint64_t key;
  std::uint32_t index;
};
#pragma pack(pop)
static_assert(sizeof(RankEntry) == 12, "entries are packed");

std::uint64_t DirectedPrefix(const KeyColumn& column, std::size_t index, SortDirection direction) {
  const std::uint64_t prefix = column.prefix(index);
  return direction == kAscending ? prefix : ~prefix;
}

// The order of entries by their integers alone.
bool KeyBefore(const RankEntry& a, const RankEntry& b) { return a.key < b.key; }

constexpr std::ptrdiff_t kRadixMinRun = 64;  // shorter runs sort faster by comparison

// Orders [first, last) by key, most significant byte first, in place: each pass deals the
// entries into 256 buckets by one byte (an American flag sort, so no second array is claimed)
// and goes on into each bucket with the next byte. Entries of equal keys end in no set order.
void SortByKey(RankEntry* first, RankEntry* last, int shift) {
  for (;;) {
    if (last - first < kRadixMinRun || shift < 0) {
      std::sort(first, last, KeyBefore);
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

constexpr std::size_t kPrefetchAhead = 8;  // entries
constexpr std::size_t kScratchMinCount = 1024;  // fewer entries sort as fast in place

// Orders data[0, count) by key, least significant byte first, between `data` and `scratch`,
// room for as many entries: one pass counts every byte, then each byte that not every entry
// shares deals the entries once, stably, from one array to the other. Short keys leave their
// low bytes zero, so only the bytes that hold letters cost a pass. Returns the array that holds
// the result, `data` or `scratch`.
RankEntry* SortByKeyThrough(RankEntry* data, std::size_t count, RankEntry* scratch) {
  constexpr int kBytes = 8;
  std::uint32_t counts[kBytes][256] = {};
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint64_t key = data[k].key;
    for (int b = 0; b < kBytes; ++b) ++counts[b][(key >> (8 * b)) & 0xFF];
  }
  RankEntry* from = data;
  RankEntry* to = scratch;
  for (int b = 0; b < kBytes; ++b) {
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

// True when an entry's text ends within its prefix: its eighth byte, the prefix's lowest, is the
// padding. Read from the entry itself, so that no tie needs a look into the column.
bool EndsInPrefix(const RankEntry& entry, SortDirection direction) {
  const std::uint64_t prefix = direction == kAscending ? entry.key : ~entry.key;
  return (prefix & 0xFF) == 0;
}

// True when two neighbouring entries, ordered by OrderEntries, hold equal texts. Equal prefixes
// that hold their whole texts are equal texts, which is most ties; only past that are the tails
// compared.
bool SameText(const KeyColumn& column, SortDirection direction, const RankEntry& a,
              const RankEntry& b) {
  return a.key == b.key &&
         (EndsInPrefix(a, direction) || column.CompareTails(a.index, b.index) == 0);
}

// Orders each run of equal prefixes in [first, last), already ordered by prefix, by the rest of
// the texts: nothing to do when every text fits its prefix.
void OrderTails(RankEntry* first, RankEntry* last, const KeyColumn& column,
                SortDirection direction) {
  if (!column.AnyTail()) return;
  for (RankEntry* run = first; run != last;) {
    RankEntry* runEnd = run + 1;
    while (runEnd != last && runEnd->key == run->key) ++runEnd;
    if (runEnd - run > 1 && !EndsInPrefix(*run, direction)) {
      std::sort(run, runEnd, [&](const RankEntry& a, const RankEntry& b) {
        return direction * column.CompareTails(a.index, b.index) < 0;
      });
    }
    run = runEnd;
  }
}

// Orders entries [begin, end) by the key's texts in its direction, in place: by the packed
// prefixes first, then, only inside runs of equal prefixes, by the rest of the texts.
void OrderEntries(RankEntry* entries, std::size_t begin, std::size_t end, const KeyColumn& column,
                  SortDirection direction) {
  SortByKey(entries + begin, entries + end, 56);
  OrderTails(entries + begin, entries + end, column, direction);
}

}  // namespace

std::vector<int> RankRows(CCFXQuery* query, int first, int last, SortKey firstKey,
                          const SortKey* secondKey, KeyCells& cells) {
  const auto count = static_cast<std::size_t>(last - first) + 1;
  KeyColumn& firstTexts = cells.first;
  for (std::size_t i = 0; i < count; ++i) {
    firstTexts.Read(query, first + static_cast<int>(i), firstKey.column, i);
  }
  // Uninitialised: every entry is written before it is read.
  std::unique_ptr<RankEntry[]> entries(new RankEntry[count]);
  for (std::size_t i = 0; i < count; ++i) {
    entries[i] = {DirectedPrefix(firstTexts, i, firstKey.direction), static_cast<std::uint32_t>(i)};
  }
  // Rows often come in the key's order already, or in its reverse: a check that stops at the
  // first entry out of order spares them the sort. Entries of equal prefixes may stand in any
  // order, as after any sort.
  const auto after = [](const RankEntry& a, const RankEntry& b) { return KeyBefore(b, a); };
  if (std::is_sorted(entries.get(), entries.get() + count, KeyBefore)) {
    // already in order
  } else if (std::is_sorted(entries.get(), entries.get() + count, after)) {
    std::reverse(entries.get(), entries.get() + count);
  } else if (count >= kScratchMinCount) {
    // The scratch lives only for this sort, so that it never adds to the second key's cells.
    std::unique_ptr<RankEntry[]> scratch(new RankEntry[count]);
    if (SortByKeyThrough(entries.get(), count, scratch.get()) == scratch.get()) {
      entries.swap(scratch);
    }
  } else {
    SortByKey(entries.get(), entries.get() + count, 56);
  }
  OrderTails(entries.get(), entries.get() + count, firstTexts, firstKey.direction);

  std::vector<int> ranks(count);
  if (secondKey == nullptr) {
    int rank = 0;
    ranks[entries[0].index] = 0;
    for (std::size_t k = 1; k < count; ++k) {
      rank += !SameText(firstTexts, firstKey.direction, entries[k - 1], entries[k]);
      ranks[entries[k].index] = rank;
    }
    return ranks;
  }

  // startsGroup[k]: entry k is the first of its run of equal first keys.
  std::vector<bool> startsGroup(count, true);
  for (std::size_t k = 1; k < count; ++k) {
    startsGroup[k] = !SameText(firstTexts, firstKey.direction, entries[k - 1], entries[k]);
  }

  // The second key decides only among rows whose first keys tie, so only theirs are read, in
  // row order.
  KeyColumn& secondTexts = cells.ClaimSecond();
  std::vector<bool>& tied = cells.secondRead;
  for (std::size_t k = 0; k < count; ++k) {
    const bool groupOfOne = startsGroup[k] && (k + 1 == count || startsGroup[k + 1]);
    tied[entries[k].index] = !groupOfOne;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (tied[i]) secondTexts.Read(query, first + static_cast<int>(i), secondKey->column, i);
  }
  for (std::size_t begin = 0; begin < count;) {
    std::size_t end = begin + 1;
    while (end < count && !startsGroup[end]) ++end;
    // The groups' entries come in the first key's order, so their reads of the second column
    // land anywhere in it: ask for them a little ahead.
    if (end + kPrefetchAhead < count) secondTexts.Prefetch(entries[end + kPrefetchAhead].index);
    if (end - begin > 1) {
      for (std::size_t k = begin; k < end; ++k) {
        entries[k].key = DirectedPrefix(secondTexts, entries[k].index, secondKey->direction);
      }
      OrderEntries(entries.get(), begin, end, secondTexts, secondKey->direction);
    }
    begin = end;
  }
  int rank = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0 && (startsGroup[k] ||
                  !SameText(secondTexts, secondKey->direction, entries[k - 1], entries[k]))) {
      ++rank;
    }
    ranks[entries[k].index] = rank;
  }
  return ranks;
}
