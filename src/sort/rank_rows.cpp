// Ranking the rows, in three parts:
//   1. the numbering of groups of equal texts (NumberGroups);
//   2. the second key: where its groups start (StartAfter), ordering each group (OrderGroup)
//      and reading its cells in row order (ReadSecondKeys);
//   3. rows already in order (RowOrder), and the entry (RankRows), which reads the first key,
//      sorts the prefixes and hands the runs of equal prefixes to string_radix_sort.

#include "sort/rank_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sort/group_starts.h"
#include "sort/key_column.h"
#include "sort/radix_sort.h"
#include "sort/string_radix_sort.h"

namespace tindral {

namespace {

std::uint64_t DirectedPrefix(const KeyColumn& column, std::size_t index, SortDirection direction) {
  return Directed(column.prefix(index), direction);
}

// Gives each entry's row the number of its group of equal texts, in the entries' order:
// `startsGroup(k)` says whether entry k (from 1 on) starts a new group.
template <class StartsGroup>
void NumberGroups(const RankEntry* entries, std::size_t count, StartsGroup startsGroup,
                  std::vector<int>& ranks) {
  ranks.resize(count);
  int rank = 0;
  ranks[entries[0].index] = 0;
  for (std::size_t k = 1; k < count; ++k) {
    rank += startsGroup(k) ? 1 : 0;
    ranks[entries[k].index] = rank;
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
      // Every text is in its prefix: a group starts wherever the prefix changes.
      const RankEntry* const sorted = entries.get();
      NumberGroups(
          sorted, count, [sorted](std::size_t k) { return sorted[k - 1].key != sorted[k].key; },
          ranks);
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

  // A group starts where the ranking marked one.
  NumberGroups(
      entries.get(), count, [&starts](std::size_t k) { return starts[k]; }, ranks);
  return ranks;
}

}  // namespace tindral
