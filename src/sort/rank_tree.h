#pragma once

#include <cstddef>
#include <vector>

// The least and greatest rank over every aligned block of positions, so that the partition's
// scans find the next position past a run of any length in O(log n). Only blocks that lie wholly
// inside a query's range are consulted, so the tree need only be current over the range that is
// being searched.
class RankTree {
 public:
  // Claims room for positions [0, size).
  explicit RankTree(int size);

  // Copies ranks[p] for p in [first, last] and refreshes every block above them.
  void Rebuild(const std::vector<int>& ranks, int first, int last);

  // Copies ranks[p] for one position and refreshes the blocks above it.
  void Update(const std::vector<int>& ranks, int position);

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

  Node& At(int node) { return nodes_[static_cast<std::size_t>(node)]; }
  const Node& At(int node) const { return nodes_[static_cast<std::size_t>(node)]; }

  void Refresh(int node) {
    const Node& left = At(2 * node);
    const Node& right = At(2 * node + 1);
    At(node) = {left.least < right.least ? left.least : right.least,
                left.greatest > right.greatest ? left.greatest : right.greatest};
  }

  int leaves_ = 1;  // a power of two; leaf p is node leaves_ + p
  int height_ = 0;
  std::vector<Node> nodes_;
};
