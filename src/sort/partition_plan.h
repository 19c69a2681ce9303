#pragma once

#include <vector>

// When the planner's scans turn from stepping to searching the rank tree.
struct PlanTuning {
  int linearScanLimit = 16;  // shorter scans are cheaper stepped than searched in a tree
  int treeMinLength = 128;   // a shorter range is always scanned by stepping
  // Where the tree is stale over a range, a scan steps through 1/staleScanDivisor of the range
  // before it rebuilds the tree there: a rebuild costs about two steps per position, so it pays
  // only for a scan that would run far.
  int staleScanDivisor = 4;
  // A partition lists the positions that stop its scans this many at a time, with no branch
  // per position, and pairs them off; 0 steps every position. At most kMaxPlanChunk.
  int chunkLength = 128;
  // A range of at most this many positions, and at most kMaxMaskLength, that is too short to
  // search the tree is partitioned on bit masks of its ranks against the pivot; 0 never.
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
// no row.
std::vector<int> PlanPartitionOrder(std::vector<int> ranks, PlanTuning tuning = {});
