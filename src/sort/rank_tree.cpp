#include "sort/rank_tree.h"

#include <cstddef>

namespace tindral {

namespace {

// A query range splits into at most two blocks per level: one per side.
constexpr int kMaxLevels = 32;

// Ranges noted for a rebuild beyond this many are rebuilt at once, so that the notes stay small
// however long no search comes. Rows in reverse order note one range in all.
constexpr std::size_t kMaxPendingRanges = 16;

}  // namespace

RankTree::RankTree(const int* ranks, std::size_t count) : ranks_(ranks), size_(count) {
  const std::size_t leafCount = (count + kLeafPositions - 1) / kLeafPositions;
  while (static_cast<std::size_t>(leaves_) < leafCount) {
    leaves_ *= 2;
    ++height_;
  }
  nodes_.assign(2 * static_cast<std::size_t>(leaves_), Node{kNoLeast, kNoGreatest});
  pendingLeaves_.resize(static_cast<std::size_t>(leaves_));
  leafPending_.assign(static_cast<std::size_t>(leaves_), false);
}

RankTree::Node RankTree::FromRanks(int leaf) const {
  const std::size_t begin = static_cast<std::size_t>(leaf) * kLeafPositions;
  const std::size_t size = size_;
  if (begin >= size) return {kNoLeast, kNoGreatest};
  const int* const rank = ranks_ + begin;
  const auto over = [rank](std::size_t count) {
    Node node{rank[0], rank[0]};
    for (std::size_t k = 1; k < count; ++k) {
      node.least = rank[k] < node.least ? rank[k] : node.least;
      node.greatest = rank[k] > node.greatest ? rank[k] : node.greatest;
    }
    return node;
  };
  // A whole leaf takes the loop at a fixed length, which the compiler unrolls.
  return size - begin >= kLeafPositions ? over(kLeafPositions) : over(size - begin);
}

void RankTree::Rebuild(int first, int last) {
  if (pendingRanges_.size() == kMaxPendingRanges) Refresh();
  pendingRanges_.emplace_back(first / kLeafPositions, last / kLeafPositions);
}

void RankTree::Refresh() {
  // Each refresh reads the ranks as they stand, so the order they are made in does not matter.
  for (const auto& [firstLeaf, lastLeaf] : pendingRanges_) RebuildNow(firstLeaf, lastLeaf);
  pendingRanges_.clear();
  for (std::size_t k = 0; k < pendingCount_; ++k) {
    const int leaf = pendingLeaves_[k];
    UpdateNow(leaf);
    leafPending_[static_cast<std::size_t>(leaf)] = false;
  }
  pendingCount_ = 0;
}

void RankTree::RebuildNow(int low, int high) {
  for (int leaf = low; leaf <= high; ++leaf) {
    const int node = leaves_ + leaf;
    nodes_[static_cast<std::size_t>(node)] = FromRanks(leaf);
  }
  for (low = (leaves_ + low) / 2, high = (leaves_ + high) / 2; low >= 1; low /= 2, high /= 2) {
    for (int node = low; node <= high; ++node) {
      nodes_[static_cast<std::size_t>(node)] = FromChildren(node);
    }
  }
}

void RankTree::UpdateNow(int leaf) {
  // Every block above the leaves agrees with its children as they are stored, so once a block
  // comes out unchanged the blocks above it would too.
  int node = leaves_ + leaf;
  Node fresh = FromRanks(leaf);
  for (;;) {
    Node& stored = nodes_[static_cast<std::size_t>(node)];
    if (fresh.least == stored.least && fresh.greatest == stored.greatest) return;
    stored = fresh;
    node /= 2;
    if (node < 1) return;
    fresh = FromChildren(node);
  }
}

// One walk for both sides: the upward scan (kUp) wants the first block holding a rank of at
// least the pivot, the downward one the last block holding a rank of at most it. The walk
// climbs from both ends of the leaves; blocks on the far side are met in the reverse of the
// order wanted, so they wait until the near side is done. The descent then takes the near
// child first.
template <bool kUp>
int RankTree::FindLeaf(int firstLeaf, int lastLeaf, int pivot) const {
  const auto holds = [this, pivot](int node) {
    const Node& block = nodes_[static_cast<std::size_t>(node)];
    return kUp ? block.greatest >= pivot : block.least <= pivot;
  };
  int farBlocks[kMaxLevels];
  int waiting = 0;
  int found = -1;
  for (int low = leaves_ + firstLeaf, high = leaves_ + lastLeaf + 1; low < high;
       low /= 2, high /= 2) {
    if (kUp) {
      if ((low & 1) != 0) {
        if (holds(low)) {
          found = low;
          break;
        }
        ++low;
      }
      if ((high & 1) != 0) farBlocks[waiting++] = --high;
    } else {
      if ((low & 1) != 0) farBlocks[waiting++] = low++;
      if ((high & 1) != 0 && holds(--high)) {
        found = high;
        break;
      }
    }
  }
  while (found < 0 && waiting > 0) {
    const int block = farBlocks[--waiting];
    if (holds(block)) found = block;
  }
  if (found < 0) return -1;
  while (found < leaves_) {
    found = kUp ? 2 * found : 2 * found + 1;
    if (!holds(found)) found += kUp ? 1 : -1;
  }
  return found - leaves_;
}

// The leaves that hold first and last are scanned where they stand, since the range may cover
// only part of them; the whole leaves between are searched in the tree. The upward scan (kUp)
// reads from `first` up, the downward one from `last` down.
template <bool kUp>
int RankTree::Find(int first, int last, int pivot) {
  if (first > last) return -1;
  const auto stops = [this, pivot](int p) { return kUp ? Rank(p) >= pivot : Rank(p) <= pivot; };
  const int firstLeaf = first / kLeafPositions;
  const int lastLeaf = last / kLeafPositions;
  // The near leaf, up to where the range ends in it.
  if (kUp) {
    const int end = firstLeaf == lastLeaf ? last : (firstLeaf + 1) * kLeafPositions - 1;
    for (int p = first; p <= end; ++p) {
      if (stops(p)) return p;
    }
  } else {
    const int start = firstLeaf == lastLeaf ? first : lastLeaf * kLeafPositions;
    for (int p = last; p >= start; --p) {
      if (stops(p)) return p;
    }
  }
  if (firstLeaf == lastLeaf) return -1;
  RefreshIfNoted();
  const int leaf = FindLeaf<kUp>(firstLeaf + 1, lastLeaf - 1, pivot);
  // A current leaf that matches holds the position; else the far leaf is scanned up to the
  // range's end.
  if (kUp) {
    for (int p = leaf >= 0 ? leaf * kLeafPositions : lastLeaf * kLeafPositions; p <= last; ++p) {
      if (stops(p)) return p;
    }
  } else {
    for (int p = leaf >= 0 ? (leaf + 1) * kLeafPositions - 1 : (firstLeaf + 1) * kLeafPositions - 1;
         p >= first; --p) {
      if (stops(p)) return p;
    }
  }
  return -1;
}

template int RankTree::Find<true>(int first, int last, int pivot);
template int RankTree::Find<false>(int first, int last, int pivot);

}  // namespace tindral
