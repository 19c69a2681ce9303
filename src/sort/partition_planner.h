#pragma once

// The partition sort's steps over ranks, in three parts:
//   1. the steps and their shortcuts (Sort, Step, PlanTiedRange, HandOverFallingRange,
//      PeelExtremePivot, PivotIsExtreme), here, over
//   2. a stop search (stop_search.h), which answers where a scan stops next and owns the rank
//      tree, and
//   3. the chunked and masked partitions (chunked_partitions.h), free functions over ranks and
//      an exchange; whether a partition lists chunks at all is this planner's policy
//      (SkipChunks).
// Invariant: every exchange is told to the stop search before the next search.

#include <algorithm>
#include <utility>

#include "sort/chunked_partitions.h"
#include "sort/plan_tuning.h"
#include "sort/stop_search.h"

namespace tindral {

// The partition steps over a block of ranks, with every exchange mirrored in the labels at
// `origin`, so that the final order is known. The two scans of a partition step until they pass
// linearScanLimit positions, then search. With kFalling, the ranks must never rise (rows that
// came in reverse order): the stop search then follows the stretch of them that no exchange has
// reached. Other ranks leave that bookkeeping out of every exchange.
template <bool kFalling>
class PartitionPlanner {
 public:
  // Plans the `count` ranks at `ranks`, which it exchanges in place, and the as many labels at
  // `origin`, which each exchange carries along with the ranks.
  PartitionPlanner(int* ranks, int* origin, int count, PlanTuning tuning)
      : ranks_(ranks), origin_(origin), count_(count), tuning_(tuning), stops_(ranks, count) {
    tuning_.chunkLength = std::min(tuning_.chunkLength, kMaxPlanChunk);
    tuning_.maskLength = std::min(tuning_.maskLength, kMaxMaskLength);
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
    bool treeCurrent;      // the tree is exact over [first, last] but for the moves noted since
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
        if (Rank(last) <= Rank(first)) ExchangeUntold(first, last);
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
        PartitionByMasks(
            ranks_, first, last, lead, [this](int a, int b) { ExchangeUntold(a, b); }, i, j);
      } else if (part.extreme || tuning_.chunkLength == 0 || SkipChunks() ||
                 !ListChunks(part, i, j)) {
        Step(part, i, j);
      }
      // The sides [first, j] and [i, last] do not overlap, so their order does not change the
      // result. The shorter one is sorted by a nested call and the longer one in this frame,
      // so nesting is at most log2(n) deep.
      const bool leftCurrent =
          part.treeCurrent && stops_.BringUpToDate(first, j, tuning_.treeMinLength);
      const bool rightCurrent =
          part.treeCurrent && stops_.BringUpToDate(i, last, tuning_.treeMinLength);
      stops_.ForgetMoves();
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
    const int* const ranks = ranks_;
    int p = first;
    for (; p + kTiedCheckBlock - 1 <= last; p += kTiedCheckBlock) {
      int differ = 0;
      for (int k = 0; k < kTiedCheckBlock; ++k) differ |= ranks[p + k] ^ rank;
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
    if (next > pivot && end > pivot && stops_.LastAtMost(first + 1, last, pivot) < 0) {
      ++first;
      return true;
    }
    if (next < pivot && end < pivot && stops_.FirstAtLeast(first + 1, last, pivot) < 0) {
      ExchangeUntold(first, last);
      --last;
      // The rank now at `first` leads next. The tree is exact past it, so it can be tested at
      // once; when it is the least it is split off too and leaves every range still to plan,
      // and the tree need never learn it.
      const int lead = Rank(first);
      if (first < last && stops_.LastAtMost(first + 1, last, lead) < 0) {
        ++first;
      } else {
        stops_.Refresh(first);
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
  bool PivotIsExtreme(const Partition& part) {
    const int pivot = part.pivot;
    const int next = Rank(part.first + 1);
    const int end = Rank(part.last);
    if (next <= pivot && end <= pivot &&
        stops_.FirstAtLeast(part.first + 1, part.last, pivot + 1) < 0) {
      return true;
    }
    return next >= pivot && end >= pivot &&
           stops_.LastAtMost(part.first + 1, part.last, pivot - 1) < 0;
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

  // The partition in chunks (chunked_partitions.h), under this planner's policy: where the
  // tree can be searched, a chunk without a stop hands the rest to the steps, and a series of
  // such partitions makes the next ones skip the chunks (SkipChunks).
  bool ListChunks(Partition& part, int& i, int& j) {
    const bool crossed = PartitionInChunks(
        ranks_, part.first, part.last, part.pivot, tuning_.chunkLength, part.searchable,
        [this, &part](int a, int b) { Exchange(part, a, b); }, i, j);
    if (crossed) {
      chunkFailures_ = 0;
    } else if (++chunkFailures_ >= kChunkFailuresBeforeSkips) {
      chunkSkips_ = kChunkSkips;
    }
    return crossed;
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

  // Finishes a scan standing on `from`, whose rank does not stop it, with a search: the upward
  // scan (kUp) on the first position after `from` whose rank is at least the pivot's, the
  // downward one on the last before it whose rank is at most the pivot's. The search stays
  // short of the latest exchanged pair, or of the range's end before any exchange: where it
  // finds nothing, that bound stops the scan.
  template <bool kUp>
  int Search(Partition& part, int from) {
    if (!part.treeCurrent) {
      stops_.MakeCurrent(part.first, part.last);
      part.treeCurrent = true;
      part.left = -1;
      part.right = -1;
    }
    if (kUp) {
      const int bound = part.right >= 0 ? part.right : part.last;
      const int found = stops_.FirstAtLeast(from + 1, bound - 1, part.pivot);
      return found >= 0 ? found : bound;
    }
    const int bound = part.left >= 0 ? part.left : part.first;
    const int found = stops_.LastAtMost(bound + 1, from - 1, part.pivot);
    return found >= 0 ? found : bound;
  }

  // An exchange in a partition: the tree, where it is current over the partition, learns it.
  void Exchange(Partition& part, int i, int j) {
    ExchangeUntold(i, j);
    if (part.treeCurrent) {
      stops_.NoteMoves(i, j);
      part.left = i;
      part.right = j;
    }
  }

  // An exchange the tree is not told of: in a range that will never search it, or one whose
  // caller keeps the tree exact itself. The falling stretch still is.
  void ExchangeUntold(int i, int j) {
    std::swap(ranks_[i], ranks_[j]);
    std::swap(origin_[i], origin_[j]);
    stops_.Exchanged(i, j);
  }

  int Rank(int position) const { return ranks_[position]; }

  int* ranks_;
  int* origin_;  // origin_[p]: the label of the row that stands at p now
  int count_;
  PlanTuning tuning_;
  StopSearch<kFalling> stops_;
  // How many more positions the looks for falling ranges may read.
  long long fallingLookLeft_ = kFallingLookShare * static_cast<long long>(count_);
  // Partitions in a row whose chunks met a run without a stop, and those still to go to the
  // steps at once after them.
  int chunkFailures_ = 0;
  int chunkSkips_ = 0;
};

}  // namespace tindral
