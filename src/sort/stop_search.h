#pragma once

// Where a partition's scan stops next, found without stepping: the rank tree over the ranks as
// they stand, the moves not yet told to it, and, for ranks that never rise (kFalling), the
// stretch that no exchange has reached, over which a search needs no tree.
//
// The tree is kept current cheaply, using two facts. Ranges are nested or disjoint and planned
// parent first, and a range's exchanges move ranks only inside it. And inside one partition, the
// positions strictly between its latest exchanged pair are untouched since the tree was last
// current there: a search clamped to that stretch is exact. So a partition's exchanges reach the
// tree once, at its end (BringUpToDate), and only for the sides long enough to search it.
// Invariant: every exchange of the planner is told (Exchanged), and every exchange made while the
// tree is current over its partition is noted too (NoteMoves), before the next search.

#include <cstddef>
#include <memory>
#include <vector>

#include "sort/plan_tuning.h"
#include "sort/rank_tree.h"

namespace tindral {

template <bool kFalling>
class StopSearch {
 public:
  // Searches over the `count` ranks at `ranks`, which the planner exchanges in place. With
  // kFalling the ranks must never rise, and every position starts in the falling stretch.
  StopSearch(const int* ranks, int count) : ranks_(ranks), count_(count) {
    if (kFalling) fallingLast_ = count - 1;
  }

  // Positions i and j have just exchanged their ranks: they leave the falling stretch.
  void Exchanged(int i, int j) {
    LeaveFalling(i);
    LeaveFalling(j);
  }
  // And the tree, current over the partition that exchanged them, must learn them before its
  // sides are searched.
  void NoteMoves(int i, int j) {
    moved_.push_back(i);
    moved_.push_back(j);
  }
  // A position whose rank changed, for the tree to refresh before its next search.
  void Refresh(int position) { tree_->Update(position); }

  // Makes the tree exact over [first, last] as the ranks stand now; the moves noted so far are
  // taken in.
  void MakeCurrent(int first, int last) {
    if (!tree_) {
      tree_ = std::make_unique<RankTree>(ranks_, static_cast<std::size_t>(count_));
      moved_.reserve(static_cast<std::size_t>(count_));
    }
    tree_->Rebuild(first, last);
    moved_.clear();
  }

  // After a partition whose tree was current: keeps it exact over the side [first, last] too,
  // when that side is at least `minLength` long and its moves are few enough to refresh one by
  // one. Returns whether it now is. A side with more moves is left stale: refreshing them would
  // cost as much as the side's own rebuild (a read of each rank and a refresh per leaf), which a
  // scan of that side pays only if it does search the tree. Random keys, whose scans seldom run
  // long, then rebuild almost nothing below the first partitions.
  bool BringUpToDate(int first, int last, int minLength) {
    const int length = last - first + 1;
    if (length < minLength) return false;
    std::size_t inside = 0;
    for (const int position : moved_) inside += position >= first && position <= last;
    if (inside * static_cast<std::size_t>(tree_->refreshSteps()) >
        kRefreshShare * static_cast<std::size_t>(length)) {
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
  // The partition's moves are spent once both its sides have been brought up to date.
  void ForgetMoves() { moved_.clear(); }

  // The first position in [first, last] whose rank is at least `pivot` (kUp), or the last whose
  // rank is at most `pivot`, or -1; the tree must be exact over the range. Over the falling
  // stretch the first rank is the greatest and the last the least, so only what lies outside it
  // is searched, by steps where it is short.
  template <bool kUp>
  int Find(int first, int last, int pivot) {
    if (first > last) return -1;
    if (!kFalling || last < fallingFirst_ || first > fallingLast_ || fallingFirst_ > fallingLast_) {
      return InTree<kUp>(first, last, pivot);
    }
    if (kUp) {
      if (first < fallingFirst_) {
        const int found = Outside<kUp>(first, fallingFirst_ - 1, pivot);
        if (found >= 0) return found;
        first = fallingFirst_;
      }
      if (ranks_[first] >= pivot) return first;
      return last > fallingLast_ ? Outside<kUp>(fallingLast_ + 1, last, pivot) : -1;
    }
    if (last > fallingLast_) {
      const int found = Outside<kUp>(fallingLast_ + 1, last, pivot);
      if (found >= 0) return found;
      last = fallingLast_;
    }
    if (ranks_[last] <= pivot) return last;
    return first < fallingFirst_ ? Outside<kUp>(first, fallingFirst_ - 1, pivot) : -1;
  }
  int FirstAtLeast(int first, int last, int pivot) { return Find<true>(first, last, pivot); }
  int LastAtMost(int first, int last, int pivot) { return Find<false>(first, last, pivot); }

 private:
  template <bool kUp>
  int InTree(int first, int last, int pivot) {
    return kUp ? tree_->FirstAtLeast(first, last, pivot) : tree_->LastAtMost(first, last, pivot);
  }

  // The searches beside the falling stretch, where the positions that moved lie: a few stepped
  // through, more searched in the tree.
  template <bool kUp>
  int Outside(int first, int last, int pivot) {
    if (last - first >= kStepsBesideFalling) return InTree<kUp>(first, last, pivot);
    if (kUp) {
      for (int p = first; p <= last; ++p) {
        if (ranks_[p] >= pivot) return p;
      }
    } else {
      for (int p = last; p >= first; --p) {
        if (ranks_[p] <= pivot) return p;
      }
    }
    return -1;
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

  const int* ranks_;
  int count_;
  std::unique_ptr<RankTree> tree_;  // made on the first long scan
  // Positions exchanged since the tree was current, in the partition being planned: each
  // partition consumes its moves before its sides are planned.
  std::vector<int> moved_;
  // Positions [fallingFirst_, fallingLast_] that no exchange has touched, over which no rank is
  // above the one before it: at first every position with kFalling, else none.
  int fallingFirst_ = 0;
  int fallingLast_ = -1;
};

}  // namespace tindral
