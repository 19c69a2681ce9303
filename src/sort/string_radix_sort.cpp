// A most-significant-first string radix sort over cached eight-byte characters (after
// Kärkkäinen and Rantala, "Engineering Radix Sort for Strings", 2008): the runs of entries whose
// first eight folded bytes tie are dealt again by their texts' next eight bytes, loaded into each
// entry's key, part by part, until the texts split or end; where a deal barely splits a run, by
// where each text leaves the run's first text instead. In two parts:
//   1. the tuning;
//   2. the deals (LeadKey, LeadPartDepth, OrderByTails) and their entry (OrderRuns).
// Comparing two entries' texts past their keys (CompareTails, CompareEntries) is in the header,
// since the ranking also compares neighbours with it once per row.

#include "sort/string_radix_sort.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "sort/compare_text.h"
#include "sort/radix_sort.h"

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
  const auto directed = [direction](std::uint64_t key) { return Directed(key, direction); };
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

}  // namespace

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

}  // namespace tindral
