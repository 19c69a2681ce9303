#pragma once

// Two ways to take a partition's steps without a branch per position, over the ranks alone:
//   1. in chunks (PartitionInChunks): each scan's stops listed a chunk of positions at a time,
//      four ranks per compare, and paired off;
//   2. on bit masks (PartitionByMasks), for a range of at most kMaxMaskLength positions.
// Both rest on one fact: the exchanges of a partition are fixed by the ranks it starts from.
// The k-th position from the left whose rank is at least the pivot's (a stop of the upward
// scan) goes with the k-th from the right whose rank is at most the pivot's (a stop of the
// downward one), for as long as the first lies left of the second. Each makes the partition's
// exchanges through `exchange(i, j)`, in the order the steps make them, and leaves i and j where
// the steps' scans cross.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "sort/bit_scan.h"
#include "sort/plan_tuning.h"
#include "sort/scan_stops.h"

namespace tindral {

static_assert(kMaxMaskLength <= std::numeric_limits<std::uint64_t>::digits,
              "a mask has a bit for each position of the range");

// One scan's stops in a partition, listed a chunk of positions at a time: the upward scan's
// (kUp) lowest first, from the range's first position on, and the downward scan's highest
// first, from its last position down. `next` is the first listed stop not yet paired.
template <bool kUp>
struct ListedStops {
  // `room` holds kMaxPlanChunk positions. It lies outside the object, so that the counts can
  // stay in registers while the lists are written.
  ListedStops(int* room, int start) : stops(room), scan(start) {}

  // While every listed stop is paired and positions are left before `bound` (exclusive), lists
  // the next chunk of them. Returns false on a chunk without a stop when `stopOnEmpty`.
  bool Refill(const int* rank, int bound, int chunk, int pivot, bool stopOnEmpty) {
    while (next == count && (kUp ? scan < bound : scan > bound)) {
      const int end = kUp ? std::min(scan + chunk, bound) : std::max(scan - chunk, bound);
      next = 0;
      count = scan_stops::ListStops<kUp>(rank, scan, end, pivot, stops);
      scan = end;
      if (count == 0 && stopOnEmpty) return false;
    }
    return true;
  }

  int* stops;
  int count = 0;
  int next = 0;
  int scan;  // the next position to list
};

// Partitions [first, last] of `rank` around `pivot` (the rank at `first`), listing each side's
// stops `chunk` (at most kMaxPlanChunk) positions at a time. A side scans only positions
// between the latest exchanged pair, which no exchange has touched yet. When the pairs cross,
// the scans stand on the next stop of each side inside that pair, or on the pair itself where
// there is none, as the steps would. Returns true with i and j where the scans cross; or, with
// `handOverOnEmpty`, on a chunk without a stop (a long run, which a tree search passes faster),
// false with i and j where the steps stand after the exchanges made so far.
template <class Exchange>
bool PartitionInChunks(const int* rank, int first, int last, int pivot, int chunk,
                       bool handOverOnEmpty, Exchange exchange, int& i, int& j) {
  int upRoom[kMaxPlanChunk];
  int downRoom[kMaxPlanChunk];
  ListedStops<true> ups(upRoom, first);
  ListedStops<false> downs(downRoom, last);
  // The latest exchanged pair; before any exchange, just outside the range. The upward scan
  // first stops on the pivot itself, so the bound at `last` is never the one that stops it.
  int left = first - 1;
  int right = last + 1;
  for (;;) {
    // A side lists no further than the latest pair's position on its way.
    if (!ups.Refill(rank, right, chunk, pivot, handOverOnEmpty) ||
        !downs.Refill(rank, left, chunk, pivot, handOverOnEmpty)) {
      i = left + 1;
      j = right - 1;
      return false;
    }
    // Each list now holds a stop, or its side has none left inside the latest pair. Every
    // listed upward stop lies right of `left` and every downward one left of `right`, so a
    // pair in order lies inside the latest pair.
    bool crossed = ups.next == ups.count || downs.next == downs.count;
    for (int pairs = std::min(ups.count - ups.next, downs.count - downs.next); pairs > 0; --pairs) {
      const int up = ups.stops[ups.next];
      const int down = downs.stops[downs.next];
      if (up >= down) {
        crossed = true;
        break;
      }
      exchange(up, down);
      left = up;
      right = down;
      ++ups.next;
      ++downs.next;
    }
    if (crossed) {
      const int up =
          ups.next < ups.count && ups.stops[ups.next] < right ? ups.stops[ups.next] : right;
      const int down = downs.next < downs.count && downs.stops[downs.next] > left
                           ? downs.stops[downs.next]
                           : left;
      if (up == down) {
        i = up + 1;
        j = up - 1;
      } else {
        i = up;
        j = down;
      }
      return true;
    }
  }
}

// Partitions [first, last] of `rank`, at most kMaxMaskLength positions, around `pivot` (the
// rank at `first`) on two bit masks: the positions that would stop the upward scan (rank at
// least the pivot's) and those that would stop the downward one (at most). The scans' next
// stops are then the lowest and the highest bit between the latest exchanged pair, or that pair
// itself where none is left, and no branch depends on a rank.
template <class Exchange>
void PartitionByMasks(const int* rank, int first, int last, int pivot, Exchange exchange, int& i,
                      int& j) {
  const int length = last - first + 1;
  std::uint64_t stopsUp;
  std::uint64_t stopsDown;
  scan_stops::StopMasks(rank + first, length, pivot, stopsUp, stopsDown);
  // The latest exchanged pair, as offsets; before any exchange, just outside the range. The
  // upward scan first stops at offset 0 (the pivot) and the downward one at offset 0 at the
  // latest, so neither bound is ever taken at the start.
  int left = -1;
  int right = length;
  for (;;) {
    const int up = stopsUp != 0 ? bit_scan::LowestBit(stopsUp) : right;
    const int down = stopsDown != 0 ? bit_scan::HighestBit(stopsDown) : left;
    if (up < down) {
      exchange(first + up, first + down);
      left = up;
      right = down;
      // Only positions strictly between the pair are scanned from now on. Both are offsets of
      // a mask's bits, below 64; the masks of the shift counts say so to static checks, which
      // cannot tell that of a bit scan's result.
      const std::uint64_t between =
          ~((std::uint64_t{2} << (left & 63)) - 1) & ((std::uint64_t{1} << (right & 63)) - 1);
      stopsUp &= between;
      stopsDown &= between;
      continue;
    }
    if (up == down) {
      i = first + up + 1;
      j = first + up - 1;
    } else {
      i = first + up;
      j = first + down;
    }
    return;
  }
}

}  // namespace tindral
