#include "sort/rank_tree.h"

#include <cstddef>

namespace tindral {

namespace {

// A query range splits into at most two blocks per level: one per side.
constexpr int kMaxLevels = 32;

}  // namespace

RankTree::RankTree(const std::vector<int>& ranks) : ranks_(ranks) {
  while (static_cast<std::size_t>(leaves_) < ranks.size()) {
    leaves_ *= 2;
    ++height_;
  }
  nodes_.assign(static_cast<std::size_t>(leaves_), Node{kNoLeast, kNoGreatest});
}

void RankTree::Rebuild(int first, int last) {
  for (int low = (leaves_ + first) / 2, high = (leaves_ + last) / 2; low >= 1;
       low /= 2, high /= 2) {
    for (int node = low; node <= high; ++node) {
      nodes_[static_cast<std::size_t>(node)] = FromChildren(node);
    }
  }
}

void RankTree::Update(int position) {
  // Every block but those just above leaves that moved agrees with its children as they are
  // stored, so once a block comes out unchanged the blocks above it would too.
  for (int node = (leaves_ + position) / 2; node >= 1; node /= 2) {
    const Node fresh = FromChildren(node);
    Node& stored = nodes_[static_cast<std::size_t>(node)];
    if (fresh.least == stored.least && fresh.greatest == stored.greatest) return;
    stored = fresh;
  }
}

int RankTree::FirstAtLeast(int first, int last, int pivot) const {
  if (first > last) return -1;
  // Blocks on the right side are met right to left, so they wait until the left side is done.
  int rightBlocks[kMaxLevels];
  int waiting = 0;
  int found = -1;
  for (int low = leaves_ + first, high = leaves_ + last + 1; low < high; low /= 2, high /= 2) {
    if ((low & 1) != 0) {
      if (At(low).greatest >= pivot) {
        found = low;
        break;
      }
      ++low;
    }
    if ((high & 1) != 0) rightBlocks[waiting++] = --high;
  }
  while (found < 0 && waiting > 0) {
    const int block = rightBlocks[--waiting];
    if (At(block).greatest >= pivot) found = block;
  }
  if (found < 0) return -1;
  while (found < leaves_) {
    found *= 2;
    if (At(found).greatest < pivot) ++found;
  }
  return found - leaves_;
}

// FirstAtLeast mirrored, its one difference the side it searches from: the same walk with left
// and right exchanged, each block's least rank tested against the pivot instead of its greatest,
// and the descent taking the right child first. Written out rather than shared, since the scans
// call both in their innermost loops.
int RankTree::LastAtMost(int first, int last, int pivot) const {
  if (first > last) return -1;
  // Blocks on the left side are met left to right, so they wait until the right side is done.
  int leftBlocks[kMaxLevels];
  int waiting = 0;
  int found = -1;
  for (int low = leaves_ + first, high = leaves_ + last + 1; low < high; low /= 2, high /= 2) {
    if ((low & 1) != 0) leftBlocks[waiting++] = low++;
    if ((high & 1) != 0) {
      if (At(--high).least <= pivot) {
        found = high;
        break;
      }
    }
  }
  while (found < 0 && waiting > 0) {
    const int block = leftBlocks[--waiting];
    if (At(block).least <= pivot) found = block;
  }
  if (found < 0) return -1;
  while (found < leaves_) {
    found = 2 * found + 1;
    if (At(found).least > pivot) --found;
  }
  return found - leaves_;
}

}  // namespace tindral
