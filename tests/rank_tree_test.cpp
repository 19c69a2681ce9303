// The rank tree's searches agree with a plain scan over the range they are asked about, after
// rebuilds and updates of parts of it.

#include "sort/rank_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using tindral::RankTree;

namespace {

int FirstAtLeastByScan(const std::vector<int>& ranks, int first, int last, int pivot) {
  for (int p = first; p <= last; ++p) {
    if (ranks[static_cast<std::size_t>(p)] >= pivot) return p;
  }
  return -1;
}

int LastAtMostByScan(const std::vector<int>& ranks, int first, int last, int pivot) {
  for (int p = last; p >= first; --p) {
    if (ranks[static_cast<std::size_t>(p)] <= pivot) return p;
  }
  return -1;
}

// Both searches of `tree` over [first, last] agree with a scan of `ranks`.
testing::AssertionResult SearchesMatchAScan(RankTree& tree, const std::vector<int>& ranks,
                                            int first, int last, int pivot) {
  const int firstFound = tree.FirstAtLeast(first, last, pivot);
  const int firstScanned = FirstAtLeastByScan(ranks, first, last, pivot);
  if (firstFound != firstScanned) {
    return testing::AssertionFailure()
           << "FirstAtLeast gave " << firstFound << ", the scan " << firstScanned;
  }
  const int lastFound = tree.LastAtMost(first, last, pivot);
  const int lastScanned = LastAtMostByScan(ranks, first, last, pivot);
  if (lastFound != lastScanned) {
    return testing::AssertionFailure()
           << "LastAtMost gave " << lastFound << ", the scan " << lastScanned;
  }
  return testing::AssertionSuccess();
}

// Ranks of `size` positions drawn from `value`.
std::vector<int> RandomRanks(int size, std::uniform_int_distribution<int>& value,
                             std::mt19937& random) {
  std::vector<int> ranks(static_cast<std::size_t>(size));
  for (int& r : ranks) r = value(random);
  return ranks;
}

TEST(RankTree, SearchesMatchAScanOverTheCurrentRange) {
  std::mt19937 random(7);
  // Sizes within one leaf, at leaf boundaries, and over many leaves with a part-filled last one.
  for (int size : {1, 2, 3, 5, 8, 13, 15, 16, 17, 64, 100, 257, 1000, 4099}) {
    std::uniform_int_distribution<int> position(0, size - 1);
    std::uniform_int_distribution<int> value(0, 20);
    std::vector<int> ranks = RandomRanks(size, value, random);
    RankTree tree(ranks);
    tree.Rebuild(0, size - 1);
    for (int round = 0; round < 400; ++round) {
      // Change a few positions and bring the tree up to date by either route.
      if (round % 2 == 0) {
        const int p = position(random);
        ranks[static_cast<std::size_t>(p)] = value(random);
        tree.Update(p);
      } else {
        int a = position(random);
        int b = position(random);
        if (a > b) std::swap(a, b);
        for (int p = a; p <= b; ++p) ranks[static_cast<std::size_t>(p)] = value(random);
        tree.Rebuild(a, b);
      }
      int first = position(random);
      int last = position(random);
      if (first > last) std::swap(first, last);
      if (round % 7 == 0) last = first - 1;  // an empty range finds nothing
      const int pivot = value(random);
      ASSERT_TRUE(SearchesMatchAScan(tree, ranks, first, last, pivot))
          << "size " << size << ", [" << first << ", " << last << "], pivot " << pivot;
    }
  }
}

TEST(RankTree, ManyRefreshesBetweenSearchesAreAllMade) {
  // Refreshes wait for the next search, so batches of them come between searches here: more
  // ranges than the tree keeps noted, a position changed again after it was noted, and ranges
  // that cover noted leaves.
  std::mt19937 random(5);
  for (int size : {40, 1000, 5000}) {
    std::uniform_int_distribution<int> position(0, size - 1);
    std::uniform_int_distribution<int> value(0, 50);
    std::uniform_int_distribution<int> batch(1, 60);
    std::vector<int> ranks = RandomRanks(size, value, random);
    RankTree tree(ranks);
    tree.Rebuild(0, size - 1);
    for (int round = 0; round < 200; ++round) {
      for (int k = batch(random); k > 0; --k) {
        int a = position(random);
        if (k % 3 != 0) {
          ranks[static_cast<std::size_t>(a)] = value(random);
          tree.Update(a);
          // Changed again after it was noted: the refresh reads the rank as it then stands.
          if (k % 5 == 0) ranks[static_cast<std::size_t>(a)] = value(random);
          continue;
        }
        int b = std::min(size - 1, a + position(random) % 100);
        for (int p = a; p <= b; ++p) ranks[static_cast<std::size_t>(p)] = value(random);
        tree.Rebuild(a, b);
      }
      int first = position(random);
      int last = position(random);
      if (first > last) std::swap(first, last);
      const int pivot = value(random);
      ASSERT_TRUE(SearchesMatchAScan(tree, ranks, first, last, pivot))
          << "size " << size << ", [" << first << ", " << last << "], pivot " << pivot;
    }
  }
}

TEST(RankTree, ARangeIsExactWhateverIsStaleOutsideIt) {
  // Ten leaves of ranks. Positions outside [20, 139], in the leaves that the range covers in
  // part and in those wholly outside it, change without the tree being told; searches inside
  // stay exact, with one position inside refreshed.
  constexpr int kSize = 10 * RankTree::kLeafPositions;
  std::mt19937 random(11);
  std::uniform_int_distribution<int> value(0, 9);
  std::vector<int> ranks(kSize);
  for (int& r : ranks) r = value(random);
  RankTree tree(ranks);
  tree.Rebuild(0, kSize - 1);
  for (int p = 0; p < kSize; ++p) {
    if (p < 20 || p > 139) ranks[static_cast<std::size_t>(p)] = p % 2 == 0 ? 100 : -100;
  }
  ranks[70] = -1;
  tree.Update(70);
  for (int pivot = -2; pivot <= 10; ++pivot) {
    for (int first = 20; first <= 139; ++first) {
      for (int last = first; last <= 139; ++last) {
        ASSERT_TRUE(SearchesMatchAScan(tree, ranks, first, last, pivot))
            << "[" << first << ", " << last << "], pivot " << pivot;
      }
    }
  }
}

}  // namespace
