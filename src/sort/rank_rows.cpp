#include "sort/rank_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sort/compare_text.h"
#include "sort/key_column.h"
#include "sort/radix_sort.h"
#include "sort/small_buffer.h"

namespace tindral {

namespace {

// The ranking's tuning, each value with what the real-keys benchmark at 10^6 rows showed of it
// (bench/results/2026-12-24-sorter-constants.md: one run per value, the library built with it
// timed against the shipped one in the same interleaved rounds, which spread by about ±10 %;
// ratios below 1 are faster than the shipped value).
//
// How far ahead the loads of a run's next bytes ask for the entries (kEntryAhead there): 8 took
// 0.99 to 1.03 and 32 took 0.95 to 1.05.
constexpr std::ptrdiff_t kPrefetchEntries = 16;
// How far ahead they ask for the entries' texts, which come a step after the entries
// (kTextAhead there): 4 took 0.95 to 1.05, and 16 took 0.89 to 1.12 (0.89 on department then
// e-mail, 1.12 on long paths).
constexpr std::ptrdiff_t kPrefetchTexts = 8;
// A run of fewer entries than this (a pair) is ordered by comparing its texts in place; a
// longer one by the radix sort of the next eight bytes, cached in each entry, since loading
// them costs one look into the arena per entry where a comparison sort costs several. Against
// 16, this took 0.87 to 0.94 of the time on date-times, names, long paths and
// department-then-e-mail, and the same on e-mail addresses.
constexpr std::ptrdiff_t kCompareMaxRun = 3;
// A deal whose largest part keeps at least (kLeadShare - 1) / kLeadShare of the run is followed
// by one around the lead text: chosen on the long paths.
constexpr std::ptrdiff_t kLeadShare = 8;

std::uint64_t DirectedPrefix(const KeyColumn& column, std::size_t index, SortDirection direction) {
  const std::uint64_t prefix = column.prefix(index);
  return direction == kAscending ? prefix : ~prefix;
}

// True when an entry's text ends within the eight bytes its key holds: the key's lowest byte is
// the padding. Read from the entry itself, so that no tie needs a look into the column.
bool EndsInKey(const RankEntry& entry, SortDirection direction) {
  const std::uint64_t key = direction == kAscending ? entry.key : ~entry.key;
  return (key & 0xFF) == 0;
}

// The sign of entry a's text against entry b's, both of whose directed prefixes are equal
// and hold no end of text: their texts agree on their first eight bytes, so they are compared
// from there, a word at a time, folded.
int CompareTails(const KeyColumn& column, std::size_t a, std::size_t b) {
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
int CompareEntries(const RankEntry& a, const RankEntry& b, const KeyColumn& column,
                   SortDirection direction) {
  if (a.key != b.key) return a.key < b.key ? -1 : 1;
  if (EndsInKey(a, direction)) return 0;
  return direction * CompareTails(column, a.index, b.index);
}

// Where groups of equal texts start, a bit per entry position: ranking numbers the groups in
// order. A few hundred entries keep their bits inside the object, so that a small query claims
// no heap block for them.
class GroupStarts {
 public:
  explicit GroupStarts(std::size_t count) : words_((count + 63) / 64) {
    std::fill(words_.data(), words_.data() + (count + 63) / 64, std::uint64_t{0});
  }
  void Mark(std::size_t k) { words_[k / 64] |= std::uint64_t{1} << (k % 64); }
  void Unmark(std::size_t k) { words_[k / 64] &= ~(std::uint64_t{1} << (k % 64)); }
  void Clear() { std::fill(words_.data(), words_.data() + words_.capacity(), std::uint64_t{0}); }
  bool operator[](std::size_t k) const { return ((words_[k / 64] >> (k % 64)) & 1) != 0; }

 private:
  SmallBuffer<std::uint64_t, 4> words_;
};

// Keys of the deal around a lead text, before the direction is folded in: a text equal to the
// lead has the middle key; one that leaves it below the lead's byte at m has (m << 8 | byte) under
// it, ascending in m; one that leaves it above has a key over it, descending in m. Texts of one
// key agree with the lead before m and with each other at m; the low byte is 0 exactly where the
// texts end there, as in a key of eight bytes.
constexpr std::uint64_t kLeadMiddle = std::uint64_t{1} << 63;
constexpr std::uint64_t kLeadFar = std::uint64_t{1} << 54;  // past any text's length

std::uint64_t LeadKey(const char* text, const char* lead) {
  for (std::size_t at = 0;; at += 8) {
    if (KeyColumn::SameWord(text + at, lead + at)) continue;
    const std::uint64_t mine = KeyColumn::FoldPacked(KeyColumn::LoadPacked(text + at));
    const std::uint64_t theirs = KeyColumn::FoldPacked(KeyColumn::LoadPacked(lead + at));
    if (mine == theirs) {
      if ((mine & 0xFF) == 0) return kLeadMiddle;  // both end within these bytes
      continue;
    }
    int byte = 0;  // the first byte that differs, from the top
    while (((mine ^ theirs) >> (56 - 8 * byte) & 0xFF) == 0) ++byte;
    const std::uint64_t m = at + static_cast<std::uint64_t>(byte);
    const std::uint64_t c = (mine >> (56 - 8 * byte)) & 0xFF;
    const std::uint64_t l = (theirs >> (56 - 8 * byte)) & 0xFF;
    return c < l ? (m << 8 | c) : (kLeadMiddle | (kLeadFar - m) << 8 | c);
  }
}

// Where the texts of a part of the deal around the lead agree to: the byte after m.
std::size_t LeadPartDepth(std::uint64_t key) {
  const std::uint64_t m = key < kLeadMiddle ? key >> 8 : kLeadFar - ((key & ~kLeadMiddle) >> 8);
  return static_cast<std::size_t>(m) + 1;
}

// Orders [first, last), entries whose texts all have their first `depth` bytes equal (folded)
// and none of which ends before that byte, by the rest of their texts in `direction`, and marks
// in `starts` the position (from `base`) of every entry whose text differs from the one before
// it, but the first's, which the caller marks. Runs long enough are dealt by their next eight
// bytes, read from the kept texts into the entries' keys; where that would barely split the
// run (the texts share long stretches, as paths under one folder do), they are dealt instead
// by where each text leaves the first one's, found a word at a time, so that a shared stretch
// costs one pass however long it is. The largest part of each deal is ordered in this frame and
// the others recursively, so the nesting is at most log2 of the run's length.
void OrderByTails(RankEntry* first, RankEntry* last, std::size_t depth, const KeyColumn& column,
                  SortDirection direction, const RankEntry* base, GroupStarts& starts,
                  bool aroundLead = false) {
  const auto mark = [&](const RankEntry* e) { starts.Mark(static_cast<std::size_t>(e - base)); };
  const auto directed = [direction](std::uint64_t key) {
    return direction == kAscending ? key : ~key;
  };
  for (;;) {
    const std::ptrdiff_t count = last - first;
    if (count < kCompareMaxRun) {
      const auto compare = [&](const RankEntry& a, const RankEntry& b) {
        return direction *
               CompareTextNoCase(column.Whole(a.index) + depth, column.Whole(b.index) + depth);
      };
      std::sort(first, last,
                [&](const RankEntry& a, const RankEntry& b) { return compare(a, b) < 0; });
      for (const RankEntry* e = first + 1; e < last; ++e) {
        if (compare(e[-1], *e) != 0) mark(e);
      }
      return;
    }
    if (aroundLead) {
      const char* const lead = column.Whole(first->index) + depth;
      for (RankEntry* e = first; e != last; ++e) {
        if (last - e > kPrefetchEntries) column.Prefetch(e[kPrefetchEntries].index);
        if (last - e > kPrefetchTexts) column.PrefetchWhole(e[kPrefetchTexts].index, depth);
        e->key = directed(LeadKey(column.Whole(e->index) + depth, lead));
      }
    } else {
      bool allEqual = true;
      for (RankEntry* e = first; e != last; ++e) {
        if (last - e > kPrefetchEntries) column.Prefetch(e[kPrefetchEntries].index);
        if (last - e > kPrefetchTexts) column.PrefetchWhole(e[kPrefetchTexts].index, depth);
        e->key = directed(column.PrefixAt(e->index, depth));
        allEqual = allEqual && e->key == first->key;
      }
      if (allEqual) {
        if (EndsInKey(*first, direction)) return;  // one text, many times
        // Every text goes on past these eight bytes: deal from where they leave the first.
        depth += 8;
        aroundLead = true;
        continue;
      }
    }
    SortByKey(first, last, kTopByteShift);
    // Each part of equal keys is one group when its texts end there, else it is ordered on
    // from where its texts agree to; the largest part stays in this frame.
    const auto partDepth = [&](const RankEntry& e) {
      return aroundLead ? depth + LeadPartDepth(directed(e.key)) : depth + 8;
    };
    RankEntry* largest = nullptr;
    RankEntry* largestEnd = nullptr;
    for (RankEntry* part = first; part != last;) {
      RankEntry* partEnd = part + 1;
      while (partEnd != last && partEnd->key == part->key) ++partEnd;
      if (part != first) mark(part);
      if (partEnd - part > 1 && !EndsInKey(*part, direction)) {
        if (largest == nullptr || partEnd - part > largestEnd - largest) {
          if (largest != nullptr) {
            OrderByTails(largest, largestEnd, partDepth(*largest), column, direction, base, starts);
          }
          largest = part;
          largestEnd = partEnd;
        } else {
          OrderByTails(part, partEnd, partDepth(*part), column, direction, base, starts);
        }
      }
      part = partEnd;
    }
    if (largest == nullptr) return;
    depth = partDepth(*largest);
    // A deal that left nearly the whole run in one part will likely do so again.
    aroundLead = (largestEnd - largest) * kLeadShare >= count * (kLeadShare - 1);
    first = largest;
    last = largestEnd;
  }
}

// Marks in `starts` the start of every group of equal texts among entries [first, last), which
// are ordered by their directed prefixes, and orders each run of equal prefixes by the rest of
// its texts. `first` itself is marked.
void OrderRuns(RankEntry* first, RankEntry* last, const KeyColumn& column, SortDirection direction,
               const RankEntry* base, GroupStarts& starts) {
  for (RankEntry* run = first; run != last;) {
    RankEntry* runEnd = run + 1;
    while (runEnd != last && runEnd->key == run->key) ++runEnd;
    starts.Mark(static_cast<std::size_t>(run - base));
    if (runEnd - run > 1 && !EndsInKey(*run, direction)) {
      // The prefixes tie, so the texts' first kKeyBytes bytes are equal.
      OrderByTails(run, runEnd, kKeyBytes, column, direction, base, starts);
    }
    run = runEnd;
  }
}

// Where a group of equal texts starts when the texts at k - 1 and k of a group of `count`
// differ: at k if the group keeps its order (`trend` below 0), at count - k once it is turned
// around. The first unequal pair fixes the trend, so each mark goes where it ends up.
std::size_t StartAfter(std::size_t k, std::size_t count, int trend) {
  return trend < 0 ? k : count - k;
}

// Orders a group of entries, [first, last), by their directed prefixes in `column` and then their
// texts, and marks in `starts` where each group of equal texts starts but the first. Rows often
// come in the order asked, or in its reverse, by both keys: a group whose texts already stand in
// order is only marked, and one that stands in reverse is turned around, with one comparison of
// each neighbouring pair. Other groups are sorted; their first descent, which most meet within
// a few entries, ends the look. Returns true when the texts already stood in order, all
// different.
bool OrderGroup(RankEntry* first, RankEntry* last, const KeyColumn& column, SortDirection direction,
                const RankEntry* base, GroupStarts& starts) {
  const std::size_t at = static_cast<std::size_t>(first - base);
  const std::size_t count = static_cast<std::size_t>(last - first);
  int trend = 0;
  bool distinct = true;
  std::size_t k = 1;
  for (; k < count; ++k) {
    const int sign = CompareEntries(first[k - 1], first[k], column, direction);
    if (sign == 0) {
      distinct = false;
      continue;
    }
    if (trend == 0) trend = sign;
    if (sign != trend) break;
    starts.Mark(at + StartAfter(k, count, trend));
  }
  if (k == count) {
    if (trend > 0) std::reverse(first, last);
    return trend <= 0 && distinct;
  }
  for (std::size_t marked = 1; marked < k; ++marked) {
    starts.Unmark(at + StartAfter(marked, count, trend));
  }
  SortByKey(first, last, kTopByteShift);
  OrderRuns(first, last, column, direction, base, starts);
  return false;
}

// How the first key's texts stand in row order, found as they are read: one comparison with
// the text before, until the texts are seen to be in neither order.
class RowOrder {
 public:
  explicit RowOrder(std::size_t count) : count_(count) {}

  // Takes entry `index`, just read, against the one before it; `starts` receives where groups
  // of equal texts begin in the key's order, if the rows turn out to come in it or in its
  // reverse.
  void Take(const RankEntry* entries, std::size_t index, const KeyColumn& column,
            SortDirection direction, GroupStarts& starts) {
    if (!rising_ && !falling_) return;
    const int sign = CompareEntries(entries[index - 1], entries[index], column, direction);
    if (sign == 0) {
      distinct_ = false;
      return;
    }
    rising_ = rising_ && sign < 0;
    falling_ = falling_ && sign > 0;
    // Only one of the two can still hold: in the reverse, entry `index` ends a group.
    if (rising_) starts.Mark(index);
    if (falling_) starts.Mark(count_ - index);
  }

  // True when no text is below the one before it, in the key's direction.
  bool rising() const { return rising_; }
  // True when no text is above the one before it (and not all tie).
  bool falling() const { return falling_ && !rising_; }
  // True when no two neighbouring texts tie.
  bool distinct() const { return distinct_; }

 private:
  std::size_t count_;
  bool rising_ = true;
  bool falling_ = true;
  bool distinct_ = true;
};

// Reads the second-key cells of the rows whose first key ties with another row's, and only
// theirs, in row order. `entries` stand in the first key's order with `starts` marking its
// groups of equal texts; each group of more than one entry gets its rows' entries back, keyed
// by their directed second-key prefixes, in row order, as their cells are read. So the prefixes
// come from bytes just copied, not from lookups across the whole column in the first key's
// order. `groupOf` (one per row) is scratch.
void ReadSecondKeys(CCFXQuery* query, int first, RankEntry* entries, std::size_t count,
                    const GroupStarts& starts, SortDirection direction, KeyCells& cells,
                    std::vector<int>& groupOf) {
  constexpr int kAlone = -1;
  // Counted first, so that one block holds the groups' places: a group of more than one
  // starts where the entry after its first does not.
  std::size_t groups = 0;
  for (std::size_t k = 0; k + 1 < count; ++k) groups += starts[k] && !starts[k + 1];
  std::vector<std::uint32_t> groupNext;  // where each group's next entry goes
  groupNext.reserve(groups);
  for (std::size_t begin = 0; begin < count;) {
    std::size_t end = begin + 1;
    while (end < count && !starts[end]) ++end;
    const int group = end - begin > 1 ? static_cast<int>(groupNext.size()) : kAlone;
    if (group != kAlone) groupNext.push_back(static_cast<std::uint32_t>(begin));
    for (std::size_t k = begin; k < end; ++k) groupOf[entries[k].index] = group;
    begin = end;
  }
  for (std::size_t i = 0; i < count; ++i) cells.NeedSecond(i, groupOf[i] != kAlone);
  cells.ReadNeededSeconds(query, first, [&](const KeyColumn& secondTexts, std::size_t i) {
    const auto group = static_cast<std::size_t>(groupOf[i]);
    entries[groupNext[group]++] = {DirectedPrefix(secondTexts, i, direction),
                                   static_cast<std::uint32_t>(i)};
  });
}

}  // namespace

std::optional<std::vector<int>> RankRows(CCFXQuery* query, int first, int last, SortKey firstKey,
                                         const SecondKey& secondKey, KeyCells& cells) {
  const auto count = static_cast<std::size_t>(last - first) + 1;
  // Uninitialised: every entry is written before it is read.
  std::unique_ptr<RankEntry[]> entries(new RankEntry[count]);
  GroupStarts starts(count);
  RowOrder rowOrder(count);
  const KeyColumn& firstTexts = cells.first();
  for (std::size_t i = 0; i < count; ++i) {
    cells.ReadFirst(query, first + static_cast<int>(i), i);
    entries[i] = {DirectedPrefix(firstTexts, i, firstKey.direction), static_cast<std::uint32_t>(i)};
    if (i > 0) rowOrder.Take(entries.get(), i, firstTexts, firstKey.direction, starts);
  }
  cells.DoneReadingFirst();
  // Texts that all differ and come in the key's order have one sorted order: this one. No
  // second-key cell is needed either, since no first key ties.
  if (rowOrder.rising() && rowOrder.distinct()) return std::nullopt;

  // Claimed only once the prefixes are sorted, so that it never stands beside their scratch.
  std::vector<int> ranks;
  if (rowOrder.rising() || rowOrder.falling()) {
    // Entries already stand in the key's order, or in its reverse, with their groups marked.
    if (rowOrder.falling()) std::reverse(entries.get(), entries.get() + count);
    starts.Mark(0);
  } else {
    starts.Clear();
    SortPrefixes(entries, count);
    if (!secondKey && !firstTexts.AnyTail()) {
      // Every text is in its prefix: equal prefixes are equal texts.
      ranks.resize(count);
      int rank = 0;
      ranks[entries[0].index] = 0;
      for (std::size_t k = 1; k < count; ++k) {
        rank += entries[k - 1].key != entries[k].key;
        ranks[entries[k].index] = rank;
      }
      return ranks;
    }
    OrderRuns(entries.get(), entries.get() + count, firstTexts, firstKey.direction, entries.get(),
              starts);
  }

  if (secondKey) {
    // Holds each row's group of tied first keys until the ranks overwrite it.
    ranks.resize(count);
    ReadSecondKeys(query, first, entries.get(), count, starts, secondKey->direction, cells, ranks);
    const KeyColumn& secondTexts = cells.second();
    // Whether the rows come in the order of both keys with no two alike: the first key's texts
    // never fall in row order and each of its groups' second-key texts rise in row order.
    bool inOrder = rowOrder.rising();
    for (std::size_t begin = 0; begin < count;) {
      std::size_t end = begin + 1;
      while (end < count && !starts[end]) ++end;
      if (end - begin > 1) {
        inOrder = OrderGroup(entries.get() + begin, entries.get() + end, secondTexts,
                             secondKey->direction, entries.get(), starts) &&
                  inOrder;
      }
      begin = end;
    }
    if (inOrder) return std::nullopt;
  }

  ranks.resize(count);
  int rank = 0;
  ranks[entries[0].index] = 0;
  for (std::size_t k = 1; k < count; ++k) {
    rank += starts[k];
    ranks[entries[k].index] = rank;
  }
  return ranks;
}

}  // namespace tindral
