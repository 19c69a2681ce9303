#include "sort/partition_plan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sort/bit_scan.h"
#include "sort/rank_tree.h"
#include "sort/scan_stops.h"

namespace tindral {

namespace {

using bit_scan::HighestBit;
using bit_scan::LowestBit;

static_assert(kMaxMaskLength <= std::numeric_limits<std::uint64_t>::digits,
              "a mask has a bit for each position of the range");

// The looks for ranges whose ranks fall read at most this many times the positions planned:
// one whole look at every position, and as much again for looks cut short by a rise.
constexpr long long kFallingLookShare = 2;

// One scan's stops in a partition, listed a chunk of positions at a time: the upward scan's
// (kUp) lowest first, from the range's first position on, and the downward scan's highest
// first, from its last position down. `next` is the first listed stop not yet paired.
template <bool kUp>
struct ListedStops {
  // `room` holds kMaxPlanChunk positions. It lies outside the object, so that the counts can
  // stay in registers while the lists are written.
  ListedStops(int* room, int start) : stops(room), scan(start) {}

  // While every listed stop is paired and positions are left before `bound` (exclusive), lists
  // the next chunk of them. Returns false on a chunk without a stop when `stopOnEmpty`.
  bool Refill(const int* rank, int bound, int chunk, int pivot, bool stopOnEmpty) {
    while (next == count && (kUp ? scan < bound : scan > bound)) {
      const int end = kUp ? std::min(scan + chunk, bound) : std::max(scan - chunk, bound);
      next = 0;
      count = scan_stops::ListStops<kUp>(rank, scan, end, pivot, stops);
      scan = end;
      if (count == 0 && stopOnEmpty) return false;
    }
    return true;
  }

  int* stops;
  int count = 0;
  int next = 0;
  int scan;  // the next position to list
};

// The partition steps over ranks_, with every exchange mirrored in origin_ so that the final
// order is known. The two scans of a partition step until they pass linearScanLimit positions,
// then search the rank tree.
//
// The tree is kept current cheaply, using two facts. Ranges are nested or disjoint and are
// planned parent first, and a range's exchanges move ranks only inside it. And inside one
// partition, the positions strictly between its latest exchanged pair (left, right) are
// untouched since the tree was last current there: a search clamped to that stretch is exact,
// and when it finds nothing the scan stops on `left` or `right` themselves, which hold ranks
// that stop it. So a partition's exchanges reach the tree once, at its end, and only for the
// sides that are long enough to search it.
//
// With kFalling, the ranks must never rise (rows that came in reverse order): the planner then
// follows the stretch of them that no exchange has reached, where a search needs no tree. Other
// ranks leave that bookkeeping out of every exchange.
template <bool kFalling>
class PartitionPlanner {
 public:
  // Plans the `count` ranks at `ranks`, which it exchanges in place, and the as many labels at
  // `origin`, which each exchange carries along with the ranks.
  PartitionPlanner(int* ranks, int* origin, int count, PlanTuning tuning)
      : ranks_(ranks), origin_(origin), count_(count), tuning_(tuning) {
    tuning_.chunkLength = std::min(tuning_.chunkLength, kMaxPlanChunk);
    tuning_.maskLength = std::min(tuning_.maskLength, kMaxMaskLength);
    if (kFalling) fallingLast_ = count_ - 1;
  }

  // Leaves at each position the label of the row that the steps leave there.
  void Run() {
    if (count_ > 1) Sort(0, count_ - 1, false);
  }

 private:
  // One partition of [first, last] around the rank at `first`, and the state its scans share.
  struct Partition {
    int first;
    int last;
    int pivot;
    bool searchable;       // long enough to search the tree
    bool treeCurrent;      // the tree is exact over [first, last] but for the moves since
    bool extreme = false;  // no rank in the range lies above the pivot's, or none below
    int left = -1;         // the latest exchanged pair since the tree became current, or -1
    int right = -1;
  };

  // Sorts [first, last]; treeCurrent says whether the tree is exact over the whole range.
  void Sort(int first, int last, bool treeCurrent) {
    while (first < last) {
      if (last - first == 1) {
        // A third of all partitions have two positions. The upward scan stops on the pivot at
        // `first`, the downward one on `last` unless its rank is above the pivot's: the pair is
        // exchanged, ties included, or the pivot stands alone. Neither side is ever searched.
        if (Rank(last) <= Rank(first)) ExchangeUnsearched(first, last);
        return;
      }
      // Ranges of one rank come wherever keys tie on many rows; the last rank and the
      // neighbour rule out most others at once. The last goes first: where ranks fall in runs of
      // ties, the neighbour often ties with the pivot and the last seldom does, so the test
      // seldom turns on a guess.
      const int lead = Rank(first);
      if (Rank(last) == lead && Rank(first + 1) == lead && AllRanked(first + 2, last - 1, lead)) {
        PlanTiedRange(first, last);
        return;
      }
      if (!kFalling && HandOverFallingRange(first, last)) return;
      Partition part{first, last, lead, last - first + 1 >= tuning_.treeMinLength, treeCurrent};
      part.treeCurrent = part.treeCurrent && part.searchable;
      if (part.treeCurrent) {
        if (PeelExtremePivot(first, last)) continue;
        part.extreme = PivotIsExtreme(part);
      }
      int i = first;
      int j = last;
      // A range with a current tree is searchable, so an extreme pivot never takes the masks:
      // it steps, searching at once.
      if (!part.searchable && last - first + 1 <= tuning_.maskLength) {
        PartitionByMasks(part, i, j);
      } else if (part.extreme || tuning_.chunkLength == 0 || SkipChunks() ||
                 !PartitionInChunks(part, i, j)) {
        Step(part, i, j);
      }
      // The sides [first, j] and [i, last] do not overlap, so their order does not change the
      // result. The shorter one is sorted by a nested call and the longer one in this frame,
      // so nesting is at most log2(n) deep.
      const bool leftCurrent = part.treeCurrent && BringTreeUpToDate(first, j);
      const bool rightCurrent = part.treeCurrent && BringTreeUpToDate(i, last);
      moved_.clear();
      if (last - i < j - first) {
        Sort(i, last, rightCurrent);
        last = j;
        treeCurrent = leftCurrent;
      } else {
        Sort(first, j, leftCurrent);
        first = i;
        treeCurrent = rightCurrent;
      }
    }
  }

  // True when every rank in [first, last] is `rank`. Compares a block of ranks at a time, with
  // one branch per block.
  bool AllRanked(int first, int last, int rank) const {
    constexpr int kBlock = 16;
    const int* const ranks = ranks_;
    int p = first;
    for (; p + kBlock - 1 <= last; p += kBlock) {
      int differ = 0;
      for (int k = 0; k < kBlock; ++k) differ |= ranks[p + k] ^ rank;
      if (differ != 0) return false;
    }
    for (; p <= last; ++p) {
      if (ranks[p] != rank) return false;
    }
    return true;
  }

  // Plans [first, last], whose ranks are all equal, without scanning: every position stops
  // both scans, so the partition exchanges the range's ends pairwise, inward, which reverses
  // it; a middle position, when the length is odd, is passed by both scans at once and stays.
  // The halves on either side of the middle are then planned alike. The ranks need not move.
  void PlanTiedRange(int first, int last) {
    while (first < last) {
      std::reverse(origin_ + first, origin_ + last + 1);
      const int half = (last - first + 1) / 2;
      const int leftLast = first + half - 1;
      const int rightFirst = last - half + 1;
      // The shorter half, or either, nests; the nesting is at most log2 of the length.
      PlanTiedRange(rightFirst, last);
      last = leftLast;
    }
  }

  // Ranges whose ranks never rise come out of the first partitions of rows ordered group by
  // group, the groups in reverse and each group's rows in order (a first key asked the other
  // way round from how the rows stand, and a second key asked as they stand), and the planner of
  // such ranks follows them with hardly a search. So a range long enough to search the tree
  // that falls at both ends and from its first rank to its last is planned by one, in place: a
  // range's steps touch nothing outside it. The look at the ranks between stops at the first
  // rise, and all looks together read at most kFallingLookShare times the positions planned,
  // whatever the ranks.
  bool HandOverFallingRange(int first, int last) {
    if (last - first + 1 < tuning_.treeMinLength || Rank(first) < Rank(first + 1) ||
        Rank(last - 1) < Rank(last) || Rank(first) < Rank(last) || fallingLookLeft_ <= 0) {
      return false;
    }
    const int end = static_cast<int>(std::min<long long>(last, first + fallingLookLeft_));
    int p = first;
    while (p < end && ranks_[p] >= ranks_[p + 1]) ++p;
    fallingLookLeft_ -= p - first + 1;
    if (p != last) return false;
    PartitionPlanner<true>(ranks_ + first, origin_ + first, last - first + 1, tuning_).Run();
    return true;
  }

  // A pivot that is the range's strictly least or greatest rank splits off one position, and
  // two tree searches tell so, where the scans would list and step a chunk of each side first.
  // Rows in reverse order meet this at every partition: the greatest rank leads, goes to the
  // end, and the least, which it was exchanged with, then leads the rest. The least rank stops
  // only the downward scan at the pivot itself: nothing moves and [first + 1, last] is left. The
  // greatest stops the upward scan only at the pivot and, once exchanged with `last`, at
  // `last`; the downward scan stops at once: [first, last - 1] is left. Returns false, having
  // changed nothing, on any other pivot; the neighbour and the last rank rule out most at once.
  // The tree must be exact over [first, last], and is so over what is left.
  bool PeelExtremePivot(int& first, int& last) {
    const int pivot = Rank(first);
    const int next = Rank(first + 1);
    const int end = Rank(last);
    if (next > pivot && end > pivot && LastAtMost(first + 1, last, pivot) < 0) {
      ++first;
      return true;
    }
    if (next < pivot && end < pivot && FirstAtLeast(first + 1, last, pivot) < 0) {
      ExchangeUnsearched(first, last);
      --last;
      // The rank now at `first` leads next. The tree is exact past it, so it can be tested at
      // once; when it is the least it is split off too and leaves every range still to plan,
      // and the tree need never learn it.
      const int lead = Rank(first);
      if (first < last && LastAtMost(first + 1, last, lead) < 0) {
        ++first;
      } else {
        tree_->Update(first);
      }
      return true;
    }
    return false;
  }

  // Whether no rank in the range lies above the pivot's, or none below: then one scan stops on
  // every position and the other only on the pivot's ties, which are few where this is met (rows
  // in reverse order, each value on a few rows). Each of those stops is one search away, where a
  // listed chunk would read a chunk of positions on each side. The tree must be exact over the
  // range.
  bool PivotIsExtreme(const Partition& part) const {
    const int pivot = part.pivot;
    const int next = Rank(part.first + 1);
    const int end = Rank(part.last);
    if (next <= pivot && end <= pivot && FirstAtLeast(part.first + 1, part.last, pivot + 1) < 0) {
      return true;
    }
    return next >= pivot && end >= pivot && LastAtMost(part.first + 1, part.last, pivot - 1) < 0;
  }

  // Takes the partition's steps from i and j, as they stand after its first exchanges, to where
  // its scans cross.
  void Step(Partition& part, int& i, int& j) {
    const int* const rank = ranks_;
    const int pivot = part.pivot;
    // Steps a scan may take before it searches: few where the tree is current, more where a
    // search would first rebuild it. Below 0 a budget never reaches 0, so a range too short
    // to search only steps.
    int budget = -1;
    if (part.extreme) {
      budget = 0;
    } else if (part.searchable) {
      budget = part.treeCurrent ? tuning_.linearScanLimit
                                : std::max(tuning_.linearScanLimit,
                                           (part.last - part.first + 1) / tuning_.staleScanDivisor);
    }
    while (i <= j) {
      // The downward scan stops at first, the upward one at last. Each steps until it has
      // spent its budget, then searches the tree, which is current from then on.
      for (int steps = budget; j > part.first && rank[j] > pivot; --j) {
        if (steps-- == 0) {
          j = Search<false>(part, j);
          budget = tuning_.linearScanLimit;
          break;
        }
      }
      for (int steps = budget; i < part.last && rank[i] < pivot; ++i) {
        if (steps-- == 0) {
          i = Search<true>(part, i);
          budget = tuning_.linearScanLimit;
          break;
        }
      }
      if (i < j) {
        Exchange(part, i, j);
        ++i;
        --j;
      } else if (i == j) {
        ++i;
        --j;
      }
    }
  }

  // The exchanges of a partition are fixed by the ranks it starts from: the k-th position from
  // the left whose rank is at least the pivot's (a stop of the upward scan) goes with the k-th
  // from the right whose rank is at most the pivot's (a stop of the downward one), for as long
  // as the first lies left of the second. So each side's stops are listed a chunk of positions
  // at a time, with no branch on a rank, and paired off. A side scans only positions between the
  // latest exchanged pair, which no exchange has touched yet. When the pairs cross, the scans
  // stand on the next stop of each side inside that pair, or on the pair itself where there is
  // none, as the steps would. Returns true with i and j where the scans cross; or, on a chunk
  // without a stop in a range that can search the tree (a long run, which the tree passes
  // faster), false with i and j where the steps stand after the exchanges made so far.
  bool PartitionInChunks(Partition& part, int& i, int& j) {
    const int chunk = tuning_.chunkLength;
    const int* const rank = ranks_;
    const int pivot = part.pivot;
    int upRoom[kMaxPlanChunk];
    int downRoom[kMaxPlanChunk];
    ListedStops<true> ups(upRoom, part.first);
    ListedStops<false> downs(downRoom, part.last);
    // The latest exchanged pair; before any exchange, just outside the range. The upward scan
    // first stops on the pivot itself, so the bound at `last` is never the one that stops it.
    int left = part.first - 1;
    int right = part.last + 1;
    for (;;) {
      // A side lists no further than the latest pair's position on its way. A chunk without a
      // stop, where the tree can be searched, hands the rest to the steps and their searches.
      if (!ups.Refill(rank, right, chunk, pivot, part.searchable) ||
          !downs.Refill(rank, left, chunk, pivot, part.searchable)) {
        i = left + 1;
        j = right - 1;
        if (++chunkFailures_ >= kChunkFailuresBeforeSkips) chunkSkips_ = kChunkSkips;
        return false;
      }
      // Each list now holds a stop, or its side has none left inside the latest pair. Every
      // listed upward stop lies right of `left` and every downward one left of `right`, so a
      // pair in order lies inside the latest pair.
      bool crossed = ups.next == ups.count || downs.next == downs.count;
      for (int pairs = std::min(ups.count - ups.next, downs.count - downs.next); pairs > 0;
           --pairs) {
        const int up = ups.stops[ups.next];
        const int down = downs.stops[downs.next];
        if (up >= down) {
          crossed = true;
          break;
        }
        Exchange(part, up, down);
        left = up;
        right = down;
        ++ups.next;
        ++downs.next;
      }
      if (crossed) {
        const int up =
            ups.next < ups.count && ups.stops[ups.next] < right ? ups.stops[ups.next] : right;
        const int down = downs.next < downs.count && downs.stops[downs.next] > left
                             ? downs.stops[downs.next]
                             : left;
        if (up == down) {
          i = up + 1;
          j = up - 1;
        } else {
          i = up;
          j = down;
        }
        chunkFailures_ = 0;
        return true;
      }
    }
  }

  // Whether this partition goes to the steps without listing chunks, as the few after
  // partitions in a row whose chunks met a run without a stop do. Where partitions keep meeting
  // such runs the next ones mostly do too (rows in reverse order over many ties leave long
  // rising runs, each taking a partition per row), and each would list a few chunks before
  // handing over. Random ranks meet one now and then, and the partitions after it list their
  // chunks as before. Every so many partitions the chunks are tried again, so that ranges of
  // another shape soon list them.
  bool SkipChunks() {
    if (chunkSkips_ == 0) return false;
    --chunkSkips_;
    return true;
  }
  static constexpr int kChunkFailuresBeforeSkips = 3;
  static constexpr int kChunkSkips = 15;

  // Partitions a range of at most kMaxMaskLength positions, which is never searched in the tree, on
  // two bit masks: the positions that would stop the upward scan (rank at least the pivot's) and
  // those that would stop the downward one (at most). The scans' next stops are then the lowest and
  // the highest bit between the latest exchanged pair, or that pair itself where none is left,
  // and no branch depends on a rank.
  void PartitionByMasks(const Partition& part, int& i, int& j) {
    const int first = part.first;
    const int length = part.last - first + 1;
    const int* const rank = ranks_ + first;
    const int pivot = part.pivot;
    std::uint64_t stopsUp;
    std::uint64_t stopsDown;
    scan_stops::StopMasks(rank, length, pivot, stopsUp, stopsDown);
    // The latest exchanged pair, as offsets; before any exchange, just outside the range. The
    // upward scan first stops at offset 0 (the pivot) and the downward one at offset 0 at the
    // latest, so neither bound is ever taken at the start.
    int left = -1;
    int right = length;
    for (;;) {
      const int up = stopsUp != 0 ? LowestBit(stopsUp) : right;
      const int down = stopsDown != 0 ? HighestBit(stopsDown) : left;
      if (up < down) {
        ExchangeUnsearched(first + up, first + down);
        left = up;
        right = down;
        // Only positions strictly between the pair are scanned from now on. Both are offsets
        // of a mask's bits, below 64; the masks of the shift counts say so to static checks,
        // which cannot tell that of a bit scan's result.
        const std::uint64_t between =
            ~((std::uint64_t{2} << (left & 63)) - 1) & ((std::uint64_t{1} << (right & 63)) - 1);
        stopsUp &= between;
        stopsDown &= between;
        continue;
      }
      if (up == down) {
        i = first + up + 1;
        j = first + up - 1;
      } else {
        i = first + up;
        j = first + down;
      }
      return;
    }
  }

  // An exchange in a range too short to search the tree, which therefore need not follow it.
  void ExchangeUnsearched(int i, int j) {
    std::swap(ranks_[i], ranks_[j]);
    std::swap(origin_[i], origin_[j]);
    LeaveFalling(i);
    LeaveFalling(j);
  }

  // Takes a position whose rank has just changed out of the falling stretch: the stretch keeps
  // its longer side. Rows in reverse order exchange only at the ends of their ranges, so it
  // shrinks by one position at a time.
  void LeaveFalling(int position) {
    if (!kFalling || position < fallingFirst_ || position > fallingLast_) return;
    if (position - fallingFirst_ <= fallingLast_ - position) {
      fallingFirst_ = position + 1;
    } else {
      fallingLast_ = position - 1;
    }
  }

  // The least p in [first, last] whose rank is at least `pivot`, or -1; the tree must be exact
  // over the range. Over the falling stretch the first rank is the greatest, so only what lies
  // outside it is searched, by steps where it is short.
  int FirstAtLeast(int first, int last, int pivot) const {
    if (first > last) return -1;
    if (!kFalling || last < fallingFirst_ || first > fallingLast_ || fallingFirst_ > fallingLast_) {
      return tree_->FirstAtLeast(first, last, pivot);
    }
    if (first < fallingFirst_) {
      const int found = FirstAtLeastOutside(first, fallingFirst_ - 1, pivot);
      if (found >= 0) return found;
      first = fallingFirst_;
    }
    if (Rank(first) >= pivot) return first;
    return last > fallingLast_ ? FirstAtLeastOutside(fallingLast_ + 1, last, pivot) : -1;
  }

  // The greatest p in [first, last] whose rank is at most `pivot`, or -1, as FirstAtLeast
  // finds the least: over the falling stretch the last rank is the least.
  int LastAtMost(int first, int last, int pivot) const {
    if (first > last) return -1;
    if (!kFalling || last < fallingFirst_ || first > fallingLast_ || fallingFirst_ > fallingLast_) {
      return tree_->LastAtMost(first, last, pivot);
    }
    if (last > fallingLast_) {
      const int found = LastAtMostOutside(fallingLast_ + 1, last, pivot);
      if (found >= 0) return found;
      last = fallingLast_;
    }
    if (Rank(last) <= pivot) return last;
    return first < fallingFirst_ ? LastAtMostOutside(first, fallingFirst_ - 1, pivot) : -1;
  }

  // The searches beside the falling stretch, where the positions that moved lie: a few stepped
  // through, more searched in the tree.
  int FirstAtLeastOutside(int first, int last, int pivot) const {
    if (last - first >= kStepsBesideFalling) return tree_->FirstAtLeast(first, last, pivot);
    for (int p = first; p <= last; ++p) {
      if (Rank(p) >= pivot) return p;
    }
    return -1;
  }
  int LastAtMostOutside(int first, int last, int pivot) const {
    if (last - first >= kStepsBesideFalling) return tree_->LastAtMost(first, last, pivot);
    for (int p = last; p >= first; --p) {
      if (Rank(p) <= pivot) return p;
    }
    return -1;
  }
  static constexpr int kStepsBesideFalling = 16;

  // Finishes a scan standing on `from`, whose rank does not stop it, in the tree: the upward
  // scan (kUp) on the first position after `from` whose rank is at least the pivot's, the
  // downward one on the last before it whose rank is at most the pivot's. The search stays
  // short of the latest exchanged pair, or of the range's end before any exchange: where it
  // finds nothing, that bound stops the scan.
  template <bool kUp>
  int Search(Partition& part, int from) {
    MakeTreeCurrent(part);
    if (kUp) {
      const int bound = part.right >= 0 ? part.right : part.last;
      const int found = FirstAtLeast(from + 1, bound - 1, part.pivot);
      return found >= 0 ? found : bound;
    }
    const int bound = part.left >= 0 ? part.left : part.first;
    const int found = LastAtMost(bound + 1, from - 1, part.pivot);
    return found >= 0 ? found : bound;
  }

  void Exchange(Partition& part, int i, int j) {
    ExchangeUnsearched(i, j);
    if (part.treeCurrent) {
      moved_.push_back(i);
      moved_.push_back(j);
      part.left = i;
      part.right = j;
    }
  }

  // Makes the tree exact over the partition's whole range as it stands now.
  void MakeTreeCurrent(Partition& part) {
    if (part.treeCurrent) return;
    if (!tree_) {
      tree_ = std::make_unique<RankTree>(ranks_, static_cast<std::size_t>(count_));
      moved_.reserve(static_cast<std::size_t>(count_));
    }
    tree_->Rebuild(part.first, part.last);
    part.treeCurrent = true;
    part.left = -1;
    part.right = -1;
    moved_.clear();
  }

  // After a partition whose tree was current: keeps it exact over the side [first, last] too,
  // when that side is long enough to search it and its moves are few enough to refresh one by
  // one. Returns whether it now is. A side with more moves is left stale: refreshing them would
  // cost as much as the side's own rebuild (a read of each rank and a refresh per leaf), which
  // a scan of that side pays only if it does search the tree. Random keys, whose scans seldom
  // run long, then rebuild almost nothing below the first partitions.
  bool BringTreeUpToDate(int first, int last) {
    const int length = last - first + 1;
    if (length < tuning_.treeMinLength) return false;
    std::size_t inside = 0;
    for (const int position : moved_) inside += position >= first && position <= last;
    if (inside * static_cast<std::size_t>(tree_->refreshSteps()) >
        2 * static_cast<std::size_t>(length)) {
      return false;
    }
    // The tree makes each noted leaf's refresh once, at its next search. The exchanges
    // alternate between the two scans' sides, each moving through its leaves in turn, so the
    // leaf last noted on each side catches most repeats before the tree is asked.
    int lastLeaf[2] = {-1, -1};
    for (std::size_t k = 0; k < moved_.size(); ++k) {
      const int position = moved_[k];
      const int leaf = position / RankTree::kLeafPositions;
      if (position < first || position > last || leaf == lastLeaf[k % 2]) continue;
      tree_->Update(position);
      lastLeaf[k % 2] = leaf;
    }
    return true;
  }

  int Rank(int position) const { return ranks_[position]; }

  int* ranks_;
  int* origin_;  // origin_[p]: the label of the row that stands at p now
  int count_;
  PlanTuning tuning_;
  std::unique_ptr<RankTree> tree_;  // made on the first long scan
  // Positions [fallingFirst_, fallingLast_] that no exchange has touched, over which no rank is
  // above the one before it: at first every position with kFalling, else none.
  // Searches there need no tree.
  int fallingFirst_ = 0;
  int fallingLast_ = -1;
  // How many more positions the looks for falling ranges may read.
  long long fallingLookLeft_ = kFallingLookShare * static_cast<long long>(count_);
  // Partitions in a row whose chunks met a run without a stop, and those still to go to the
  // steps at once after them.
  int chunkFailures_ = 0;
  int chunkSkips_ = 0;
  // Positions exchanged since the tree was current, in the partition being planned: each
  // partition consumes its moves before its sides are planned.
  std::vector<int> moved_;
};

// When the ranks are 0 .. n-1, each once, any sort leaves the one order they give, whatever its
// steps: position r receives the row of rank r. Fills `order` so and returns true, or returns
// false on the first rank out of range or repeated (for keys with ties, at once).
bool OrderOfDistinctRanks(const std::vector<int>& ranks, std::vector<int>& order) {
  const int count = static_cast<int>(ranks.size());
  order.assign(ranks.size(), -1);
  for (int p = 0; p < count; ++p) {
    const int rank = ranks[static_cast<std::size_t>(p)];
    if (rank < 0 || rank >= count) return false;
    int& slot = order[static_cast<std::size_t>(rank)];
    if (slot >= 0) return false;
    slot = p;
  }
  return true;
}

// Plans of ranges whose ranks are all equal, one for each length met: such a range ends in the
// same order wherever it stands and whatever its rank.
class TiedRangePlans {
 public:
  explicit TiedRangePlans(PlanTuning tuning) : tuning_(tuning) {}

  const std::vector<int>& For(int length) {
    auto found = plans_.find(length);
    if (found == plans_.end()) {
      std::vector<int> tied(static_cast<std::size_t>(length), 0);
      std::vector<int> origin(static_cast<std::size_t>(length));
      std::iota(origin.begin(), origin.end(), 0);
      PartitionPlanner<false>(tied.data(), origin.data(), length, tuning_).Run();
      found = plans_.emplace(length, std::move(origin)).first;
    }
    return found->second;
  }

 private:
  PlanTuning tuning_;
  std::unordered_map<int, std::vector<int>> plans_;
};

// Plans positions [first, last] as a range of their own: fills order[p] there with the
// position whose row the steps leave at p. Exchanges the ranks there.
void PlanBlock(int* ranks, int* order, int first, int last, TiedRangePlans& tied,
               PlanTuning tuning) {
  const int length = last - first + 1;
  int* const rank = ranks + first;
  int* const origin = order + first;
  if (length == 1) {
    *origin = first;
    return;
  }
  if (std::all_of(rank + 1, rank + length, [rank](int r) { return r == rank[0]; })) {
    const std::vector<int>& plan = tied.For(length);
    for (int p = 0; p < length; ++p) origin[p] = first + plan[static_cast<std::size_t>(p)];
    return;
  }
  std::iota(origin, origin + length, first);
  PartitionPlanner<false>(rank, origin, length, tuning).Run();
}

}  // namespace

// Where positions [first, k] hold ranks all below every rank after k, the two stretches plan
// alone. A partition whose pivot lies in [first, k] has its downward scan pass every position
// after k, so its exchanges are those of [first, k] alone; its upward scan, which alone would
// stop at k, its bound, stops at k + 1 at the latest, which changes no exchange and leaves the
// positions after k, as they were, on the upper side. Each partition moves that side's start on,
// until it is k + 1 and the positions after k are a range of their own. So the ranks are cut
// into blocks wherever every rank before is below every rank after, and each block is planned
// alone: rows in order with ties make a block of each run of equal ranks, planned once for each
// length met, and rows in the order of a first key whose groups stand in reverse by a second
// make a block of each group, whose ranks fall, which the planner follows with hardly a search.
std::vector<int> PlanPartitionOrder(std::vector<int> ranks, PlanTuning tuning) {
  // Keys without ties (an identifier, a timestamp) need no planning. Only ties make the
  // partition steps matter: they decide the order of the rows that tie.
  std::vector<int> order;
  if (OrderOfDistinctRanks(ranks, order)) return order;
  order.resize(ranks.size());
  const int count = static_cast<int>(ranks.size());
  int* const rank = ranks.data();
  int* const result = order.data();
  TiedRangePlans tied(tuning);
  // A cut needs the first rank below the last: other ranks (rows in reverse order, half of all
  // random ones) are one block, with no look for cuts.
  if (rank[0] >= rank[count - 1]) {
    PlanBlock(rank, result, 0, count - 1, tied, tuning);
    return order;
  }
  // result[k] holds the least rank from k on until its block is planned, which comes only once
  // every position from k on has been looked at.
  int least = std::numeric_limits<int>::max();
  for (int k = count - 1; k >= 0; --k) result[k] = least = std::min(least, rank[k]);
  int blockFirst = 0;
  int greatest = std::numeric_limits<int>::min();
  for (int k = 0; k < count; ++k) {
    greatest = std::max(greatest, rank[k]);
    if (k + 1 < count && greatest >= result[k + 1]) continue;
    PlanBlock(rank, result, blockFirst, k, tied, tuning);
    blockFirst = k + 1;
    greatest = std::numeric_limits<int>::min();
  }
  return order;
}

}  // namespace tindral
