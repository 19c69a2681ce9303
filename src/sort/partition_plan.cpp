// The planner's entry: ranks without ties need no steps, the rest is cut into blocks that plan
// alone, blocks of one rank are planned once per length, and every other block goes to the
// partition planner (partition_planner.h).

#include "sort/partition_plan.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sort/partition_planner.h"

namespace tindral {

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
