#include "sort/partition_plan.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <numeric>
#include <utility>

#include "sort/rank_tree.h"

namespace {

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
class PartitionPlanner {
 public:
  // `origin` is room for the result, of the ranks' size; its contents do not matter.
  PartitionPlanner(std::vector<int> ranks, std::vector<int> origin, PlanTuning tuning)
      : ranks_(std::move(ranks)), origin_(std::move(origin)), tuning_(tuning) {
    tuning_.blockLength = std::min(tuning_.blockLength, kMaxPlanBlock);
    std::iota(origin_.begin(), origin_.end(), 0);
  }

  std::vector<int> Run() {
    if (ranks_.size() > 1) Sort(0, static_cast<int>(ranks_.size()) - 1, false);
    return std::move(origin_);
  }

 private:
  // One partition of [first, last] around the rank at `first`, and the state its scans share.
  struct Partition {
    int first;
    int last;
    int pivot;
    bool searchable;   // long enough to search the tree
    bool treeCurrent;  // the tree is exact over [first, last] but for the moves since
    int left = -1;     // the latest exchanged pair since the tree became current, or -1
    int right = -1;
  };

  // Sorts [first, last]; treeCurrent says whether the tree is exact over the whole range.
  void Sort(int first, int last, bool treeCurrent) {
    while (first < last) {
      Partition part{first, last, Rank(first), last - first + 1 >= tuning_.treeMinLength,
                     treeCurrent};
      part.treeCurrent = part.treeCurrent && part.searchable;
      int i = first;
      int j = last;
      if (tuning_.blockLength > 0 && last - first + 1 >= 2 * tuning_.blockLength) {
        ExchangeInBlocks(part, i, j);
      }
      const int* const rank = ranks_.data();
      const int pivot = part.pivot;
      // Steps a scan may take before it searches: few where the tree is current, more where a
      // search would first rebuild it. Below 0 a budget never reaches 0, so a range too short
      // to search only steps.
      int budget = -1;
      if (part.searchable) {
        budget = part.treeCurrent ? tuning_.linearScanLimit
                                  : std::max(tuning_.linearScanLimit,
                                             (last - first + 1) / tuning_.staleScanDivisor);
      }
      while (i <= j) {
        // The downward scan stops at first, the upward one at last. Each steps until it has
        // spent its budget, then searches the tree, which is current from then on.
        for (int steps = budget; j > first && rank[j] > pivot; --j) {
          if (steps-- == 0) {
            j = SearchDown(part, j);
            budget = tuning_.linearScanLimit;
            break;
          }
        }
        for (int steps = budget; i < last && rank[i] < pivot; ++i) {
          if (steps-- == 0) {
            i = SearchUp(part, i);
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

  // The exchanges of a partition are fixed by the ranks it starts from: the k-th position from
  // the left whose rank is at least the pivot's goes with the k-th from the right whose rank is
  // at most the pivot's, for as long as the first lies left of the second. So while the
  // positions not yet scanned span two blocks, each side's positions that stop a scan are listed
  // a block at a time, with no branch on the ranks, and paired off. It stops there, or at a
  // block in which no position would stop its scan (a long run, which the steps and the tree
  // pass faster), and leaves i and j where the steps stand after the exchanges it made.
  void ExchangeInBlocks(Partition& part, int& i, int& j) {
    const int block = tuning_.blockLength;
    const int* const rank = ranks_.data();
    const int pivot = part.pivot;
    int leftStops[kMaxPlanBlock];   // offsets from `low` of the left block's stops not yet paired
    int rightStops[kMaxPlanBlock];  // offsets down from `high`, likewise
    int leftCount = 0;
    int rightCount = 0;
    int leftNext = 0;
    int rightNext = 0;
    int low = i;    // the left block starts here
    int high = j;   // the right block ends here
    while (high - low + 1 >= 2 * block) {
      if (leftNext == leftCount) {
        leftNext = 0;
        leftCount = 0;
        for (int k = 0; k < block; ++k) {
          leftStops[leftCount] = k;
          leftCount += rank[low + k] >= pivot;
        }
        if (leftCount == 0) return;
      }
      if (rightNext == rightCount) {
        rightNext = 0;
        rightCount = 0;
        for (int k = 0; k < block; ++k) {
          rightStops[rightCount] = k;
          rightCount += rank[high - k] <= pivot;
        }
        if (rightCount == 0) return;
      }
      const int pairs = std::min(leftCount - leftNext, rightCount - rightNext);
      for (int t = 0; t < pairs; ++t) {
        Exchange(part, low + leftStops[leftNext + t], high - rightStops[rightNext + t]);
      }
      leftNext += pairs;
      rightNext += pairs;
      i = low + leftStops[leftNext - 1] + 1;
      j = high - rightStops[rightNext - 1] - 1;
      if (leftNext == leftCount) low += block;
      if (rightNext == rightCount) high -= block;
    }
  }

  // Finishes a downward scan standing on j, whose rank is above the pivot.
  int SearchDown(Partition& part, int j) {
    MakeTreeCurrent(part);
    const int low = part.left >= 0 ? part.left + 1 : part.first + 1;
    const int found = tree_->LastAtMost(low, j - 1, part.pivot);
    if (found >= 0) return found;
    return part.left >= 0 ? part.left : part.first;
  }

  // Finishes an upward scan standing on i, whose rank is below the pivot.
  int SearchUp(Partition& part, int i) {
    MakeTreeCurrent(part);
    const int high = part.right >= 0 ? part.right - 1 : part.last - 1;
    const int found = tree_->FirstAtLeast(i + 1, high, part.pivot);
    if (found >= 0) return found;
    return part.right >= 0 ? part.right : part.last;
  }

  void Exchange(Partition& part, int i, int j) {
    std::swap(ranks_[static_cast<std::size_t>(i)], ranks_[static_cast<std::size_t>(j)]);
    std::swap(origin_[static_cast<std::size_t>(i)], origin_[static_cast<std::size_t>(j)]);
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
      tree_ = std::make_unique<RankTree>(ranks_);
      moved_.reserve(ranks_.size());
    }
    tree_->Rebuild(part.first, part.last);
    part.treeCurrent = true;
    part.left = -1;
    part.right = -1;
    moved_.clear();
  }

  // After a partition whose tree was current: keeps it exact over the side [first, last] too,
  // when that side is long enough to search it and its moves are few enough to refresh one by
  // one. Returns whether it now is. A side with more moves is left stale: a refresh of every
  // block over it (about two steps per position) would cost as much as its own rebuild, which
  // a scan of that side pays only if it does search the tree. Random keys, whose scans seldom
  // run long, then rebuild almost nothing below the first partitions.
  bool BringTreeUpToDate(int first, int last) {
    const int length = last - first + 1;
    if (length < tuning_.treeMinLength) return false;
    std::size_t inside = 0;
    for (const int position : moved_) inside += position >= first && position <= last;
    // One position's refresh costs a step per level.
    if (inside * static_cast<std::size_t>(tree_->height()) > 2 * static_cast<std::size_t>(length)) {
      return false;
    }
    for (const int position : moved_) {
      if (position >= first && position <= last) tree_->Update(position);
    }
    return true;
  }

  int Rank(int position) const { return ranks_[static_cast<std::size_t>(position)]; }

  std::vector<int> ranks_;
  std::vector<int> origin_;  // origin_[p]: the position whose row stands at p now
  PlanTuning tuning_;
  std::unique_ptr<RankTree> tree_;  // made on the first long scan
  // Positions exchanged since the tree was current, in the partition being planned: each
  // partition consumes its moves before its sides are planned.
  std::vector<int> moved_;
};

}  // namespace

namespace {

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

}  // namespace

std::vector<int> PlanPartitionOrder(std::vector<int> ranks, PlanTuning tuning) {
  // Keys without ties (an identifier, a timestamp) need no planning. Only ties make the
  // partition steps matter: they decide the order of the rows that tie.
  std::vector<int> order;
  if (OrderOfDistinctRanks(ranks, order)) return order;
  return PartitionPlanner(std::move(ranks), std::move(order), tuning).Run();
}
