#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace tindral {

// The least and greatest rank over every aligned block of positions, so that the partition's
// scans find the next position past a run of any length in O(log n). Only blocks that lie wholly
// inside a query's range are consulted, so the tree need only be current over the range that is
// being searched.
//
// Its leaves are blocks of kLeafPositions ranks, scanned where they stand: a refresh or a search
// reads a leaf's ranks, a cache line or two, in place of the four lowest levels of a tree of
// pairs, and a refresh climbs four levels fewer. So there is a leaf for every sixteen positions,
// and two nodes of 8 bytes per leaf against 4 bytes a rank: the tree takes a quarter of the
// ranks' bytes, and up to a half once the leaves are rounded up to a power of two.
//
// Refreshes wait until a search needs the blocks: a refresh only notes its leaves, and the first
// search after it makes them, each leaf once however often it was noted. Rows in
// reverse order are planned with hardly a search, since the stretch no exchange has reached
// answers their scans, and a refresh noted there is never paid for.
class RankTree {
 public:
  // Positions per leaf.
  static constexpr int kLeafPositions = 16;

  // A tree over the `count` ranks at `ranks`, which must outlive it; claims room for the blocks.
  RankTree(const int* ranks, std::size_t count);
  explicit RankTree(const std::vector<int>& ranks) : RankTree(ranks.data(), ranks.size()) {}

  // Refreshes every block above positions [first, last] from the ranks as they stand when the
  // next search comes, which are the ranks now or ones changed since.
  void Rebuild(int first, int last);
  // Refreshes the blocks above one position, likewise.
  void Update(int position) {
    const auto leaf = static_cast<std::size_t>(position / kLeafPositions);
    if (leafPending_[leaf]) return;
    leafPending_[leaf] = true;
    pendingLeaves_[pendingCount_++] = static_cast<int>(leaf);
  }

  // The least p in [first, last] whose rank is at least `pivot`, or -1. Makes the refreshes
  // noted since the last search first, unless the leaves at the range's ends answer it.
  int FirstAtLeast(int first, int last, int pivot) { return Find<true>(first, last, pivot); }
  // The greatest p in [first, last] whose rank is at most `pivot`, or -1, likewise.
  int LastAtMost(int first, int last, int pivot) { return Find<false>(first, last, pivot); }

  // What refreshing one position costs, in steps of a scan: the leaf's ranks read, a fraction
  // of a step each, and one step per level climbed.
  int refreshSteps() const { return height_ + 2; }

 private:
  struct Node {
    int least;
    int greatest;
  };

  // Makes the noted refreshes: the ranges' blocks level by level, then each noted leaf and the
  // blocks above it that change.
  void Refresh();
  void RefreshIfNoted() {
    if (!pendingRanges_.empty() || pendingCount_ != 0) Refresh();
  }
  // Leaves [low, high] and the blocks above them.
  void RebuildNow(int low, int high);
  void UpdateNow(int leaf);

  // Leaf `leaf` as its ranks make it now; a leaf past the end never matches a search.
  Node FromRanks(int leaf) const;
  // Block `node` as its two children make it.
  Node FromChildren(int node) const {
    const Node left = nodes_[2 * static_cast<std::size_t>(node)];
    const Node right = nodes_[2 * static_cast<std::size_t>(node) + 1];
    return {left.least < right.least ? left.least : right.least,
            left.greatest > right.greatest ? left.greatest : right.greatest};
  }
  int Rank(int position) const { return ranks_[static_cast<std::size_t>(position)]; }
  // FirstAtLeast (kUp) and LastAtMost, written once for both sides.
  template <bool kUp>
  int Find(int first, int last, int pivot);
  // The first leaf in [firstLeaf, lastLeaf] holding a rank of at least `pivot` (kUp), or the
  // last holding one of at most `pivot`; -1 when none does.
  template <bool kUp>
  int FindLeaf(int firstLeaf, int lastLeaf, int pivot) const;

  static constexpr int kNoLeast = 2147483647;          // INT_MAX
  static constexpr int kNoGreatest = -2147483647 - 1;  // INT_MIN

  const int* ranks_;
  std::size_t size_;
  int leaves_ = 1;  // a power of two; leaf b, kLeafPositions from position b kLeafPositions on,
                    // is node leaves_ + b
  int height_ = 0;  // levels above the leaves
  std::vector<Node> nodes_;  // blocks 1 .. 2 leaves_ - 1

  // Refreshes noted since the tree was last searched: ranges of leaves, and single leaves with a
  // flag each so that a leaf is noted once, which bounds their count by the leaves'.
  std::vector<std::pair<int, int>> pendingRanges_;
  std::vector<int> pendingLeaves_;  // the first pendingCount_ are noted
  std::size_t pendingCount_ = 0;
  std::vector<bool> leafPending_;
};

// Made in rank_tree.cpp, for both sides.
extern template int RankTree::Find<true>(int first, int last, int pivot);
extern template int RankTree::Find<false>(int first, int last, int pivot);

}  // namespace tindral
