#pragma once

#include <vector>

#include "sort/plan_tuning.h"

namespace tindral {

// Runs the partition sort on ranks alone: positions 0..n-1 hold ranks[p], the pivot is always
// the range's first position, and the steps, their exchanges and their order of ties are those
// of the partition sort on rows whose key comparisons the ranks give. Returns, for each
// position, the position whose row the partition steps leave there. Costs O(n) when the ranks
// are 0 .. n-1 without repeats, O(n log² n) in the worst case, and claims O(n) integers; reads
// no row. Where every rank before a position is below every rank from it on, the two sides are
// planned apart.
std::vector<int> PlanPartitionOrder(std::vector<int> ranks, PlanTuning tuning = {});

}  // namespace tindral
