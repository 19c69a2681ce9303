#pragma once

#include <cstddef>
#include <vector>

namespace tindral {

// The least and greatest rank over every aligned block of positions, so that the partition's
// scans find the next position past a run of any length in O(log n). Only blocks that lie wholly
// inside a query's range are consulted, so the tree need only be current over the range that is
// being searched. Its leaves are the ranks themselves, read where they stand, so the tree holds
// only the blocks above them.
class RankTree {
 public:
  // A tree over `ranks`, which must outlive it and keep its size; claims room for the blocks.
  explicit RankTree(const std::vector<int>& ranks);

  // Refreshes every block above positions [first, last] from the ranks as they stand.
  void Rebuild(int first, int last);

  // Refreshes the blocks above one position.
  void Update(int position);

  // The least p in [first, last] whose rank is at least `pivot`, or -1.
  int FirstAtLeast(int first, int last, int pivot) const;

  // The greatest p in [first, last] whose rank is at most `pivot`, or -1.
  int LastAtMost(int first, int last, int pivot) const;

  // How many levels a position's refresh climbs.
  int height() const { return height_; }

 private:
  struct Node {
    int least;
    int greatest;
  };

  // Block `node`, or the rank at position node - leaves_ for a leaf; leaves past the end never
  // match a search.
  Node At(int node) const {
    if (node < leaves_) return nodes_[static_cast<std::size_t>(node)];
    const auto position = static_cast<std::size_t>(node - leaves_);
    if (position >= ranks_.size()) return {kNoLeast, kNoGreatest};
    return {ranks_[position], ranks_[position]};
  }

  // Block `node` as its two children make it: ranks read where they stand for a block just
  // above the leaves, the children's blocks otherwise.
  Node FromChildren(int node) const {
    if (2 * node < leaves_) {
      const std::size_t child = 2 * static_cast<std::size_t>(node);
      const Node left = nodes_[child];
      const Node right = nodes_[child + 1];
      return {left.least < right.least ? left.least : right.least,
              left.greatest > right.greatest ? left.greatest : right.greatest};
    }
    const auto position = static_cast<std::size_t>(2 * node - leaves_);
    if (position + 1 < ranks_.size()) {
      const int a = ranks_[position];
      const int b = ranks_[position + 1];
      return {a < b ? a : b, a > b ? a : b};
    }
    if (position < ranks_.size()) return {ranks_[position], ranks_[position]};
    return {kNoLeast, kNoGreatest};
  }

  static constexpr int kNoLeast = 2147483647;          // INT_MAX
  static constexpr int kNoGreatest = -2147483647 - 1;  // INT_MIN

  const std::vector<int>& ranks_;
  int leaves_ = 1;  // a power of two; leaf p is node leaves_ + p
  int height_ = 0;
  std::vector<Node> nodes_;  // blocks 1 .. leaves_ - 1
};

}  // namespace tindral
