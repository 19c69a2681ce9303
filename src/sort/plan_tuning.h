#pragma once

#include <cstddef>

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

// The planner's fixed choices, which no PlanTuning moves.

// The looks for ranges whose ranks never rise read at most this many times the positions
// planned: one whole look at every position, and as much again for looks cut short by a rise.
// A bound on the cost of looking, by that reasoning; not measured.
constexpr long long kFallingLookShare = 2;
// A range is checked for ranks all equal this many ranks at a time, with one branch per block:
// 16 ints are a cache line. Not measured.
constexpr int kTiedCheckBlock = 16;
// After this many partitions in a row whose chunks met a run without a stop, the next
// kChunkSkips partitions step at once, without listing chunks. Measured in planner
// instructions (bench/results/2026-12-25-planner-ca11de9.md): with one failure enough, random
// dates and department then e-mail took 9 % more; with three, within 0.2 %.
constexpr int kChunkFailuresBeforeSkips = 3;
// How many partitions step at once after such a series. Chosen with the value above on the same
// page; no other value was measured.
constexpr int kChunkSkips = 15;
// Beside the falling stretch, a search this many positions long or shorter steps instead of
// asking the tree: a leaf's worth (RankTree::kLeafPositions). Not measured.
constexpr int kStepsBesideFalling = 16;
// A side's moves are refreshed in the tree one by one while that costs at most this many times
// the side's own length in scan steps (a rebuild reads each rank and refreshes each leaf, about
// two steps a position); a side with more is left stale. Not measured.
constexpr std::size_t kRefreshShare = 2;

}  // namespace tindral
