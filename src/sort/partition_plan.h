#pragma once

#include <vector>

namespace tindral {

// How the planner scans: when its scans turn from stepping to searching the rank tree, and how
// many positions it lists or masks at once. Every tuning gives the same order; only the time
// differs. The figures below are from bench/plan_tuning_benchmark.cpp at 10^5 and 10^6 positions
// on five shapes of ranks with ties (bench/results/2026-12-24-plan-tuning.md), each value moved
// with the others kept, as a ratio of the shipped tuning's time.
struct PlanTuning {
  // Shorter scans are cheaper stepped than searched in a tree. Anything from 4 to 64 stays
  // within the run-to-run spread there but for 4, which takes up to 1.4 on all-equal ranks.
  int linearScanLimit = 16;
  // A shorter range is always scanned by stepping. 32 to 512 stay within the spread.
  int treeMinLength = 128;
  // Where the tree is stale over a range, a scan steps through 1/staleScanDivisor of the range
  // before it rebuilds the tree there: a rebuild costs about two steps per position, so it pays
  // only for a scan that would run far. Set by callgrind's counts at 10^5 rows, one key: against
  // rebuilding at once, planning fell from 270 to 149 M instructions on random keys. 2 to 16
  // stay within the spread.
  int staleScanDivisor = 4;
  // A partition lists the positions that stop its scans this many at a time, with no branch
  // per position, and pairs them off; 0 steps every position. At most kMaxPlanChunk. Stepping
  // alone takes 1.3 to 1.75; 32 and 64 take up to 1.3 and 1.5 on some shapes.
  int chunkLength = 128;
  // A range of at most this many positions, and at most kMaxMaskLength, that is too short to
  // search the tree is partitioned on bit masks of its ranks against the pivot; 0 never. No
  // masks take 1.15 to 1.6; 16 and 32 stay within the spread but for 1.15 on two values.
  int maskLength = 64;
};

// The most positions listed at once: the stop lists are arrays of this size on the stack.
constexpr int kMaxPlanChunk = 128;
// A mask holds one bit per position in a 64-bit word.
constexpr int kMaxMaskLength = 64;

// Runs the partition sort on ranks alone: positions 0..n-1 hold ranks[p], the pivot is always
// the range's first position, and the steps, their exchanges and their order of ties are those
// of the partition sort on rows whose key comparisons the ranks give. Returns, for each
// position, the position whose row the partition steps leave there. Costs O(n) when the ranks
// are 0 .. n-1 without repeats, O(n log² n) in the worst case, and claims O(n) integers; reads
// no row. Where every rank before a position is below every rank from it on, the two sides are
// planned apart.
std::vector<int> PlanPartitionOrder(std::vector<int> ranks, PlanTuning tuning = {});

}  // namespace tindral
