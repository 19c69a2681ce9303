#pragma once

// The positions that stop a partition's scans, found without a branch on any rank: the upward
// scan stops on a rank at least the pivot's, the downward one on a rank at most the pivot's.
// Where SSE2 is at hand (every x86-64 target) four ranks are compared at once.

#include <cstdint>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(TINDRAL_NO_SIMD)
#include <emmintrin.h>
#define TINDRAL_SCAN_STOPS_SSE2 1
#endif

namespace tindral::scan_stops {

#if defined(TINDRAL_SCAN_STOPS_SSE2)
// For each mask of four lanes, the distances of its set lanes from lane 0 (lowest lane first)
// or from lane 3 (highest lane first), and how many there are: the lanes' positions are then
// written four at a time and the count advanced by the number that stop.
struct LaneTable {
  alignas(16) std::int32_t fromLow[16][4];
  alignas(16) std::int32_t fromHigh[16][4];
  std::int32_t count[16];
};

constexpr LaneTable MakeLaneTable() {
  LaneTable table{};
  for (int mask = 0; mask < 16; ++mask) {
    int n = 0;
    for (int lane = 0; lane < 4; ++lane) {
      if ((mask >> lane & 1) != 0) table.fromLow[mask][n++] = lane;
    }
    table.count[mask] = n;
    n = 0;
    for (int lane = 3; lane >= 0; --lane) {
      if ((mask >> lane & 1) != 0) table.fromHigh[mask][n++] = 3 - lane;
    }
  }
  return table;
}

inline constexpr LaneTable kLanes = MakeLaneTable();

// Lanes of `four` that stop the upward scan (not below the pivot), one bit each.
inline int UpLanes(__m128i four, __m128i pivots) {
  return ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(pivots, four))) & 0xF;
}

// Lanes of `four` that stop the downward scan (not above the pivot).
inline int DownLanes(__m128i four, __m128i pivots) {
  return ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(four, pivots))) & 0xF;
}

inline __m128i LoadFour(const int* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
#endif

// Writes the positions that stop one scan, listed from `from` toward `end` (exclusive), to
// `stops`, and returns how many: for the upward scan (kUp) the positions in [from, end) whose
// rank is at least the pivot's, lowest first; for the downward one those in (end, from] whose
// rank is at most the pivot's, highest first. `stops` must have room for every position listed.
template <bool kUp>
inline int ListStops(const int* rank, int from, int end, int pivot, int* stops) {
  int count = 0;
  int p = from;
#if defined(TINDRAL_SCAN_STOPS_SSE2)
  const __m128i pivots = _mm_set1_epi32(pivot);
  // Four lanes at a time: from p up, or ending at p down, their stops listed in scan order.
  for (; kUp ? p + 4 <= end : p - 4 >= end; p += kUp ? 4 : -4) {
    const int lanes =
        kUp ? UpLanes(LoadFour(rank + p), pivots) : DownLanes(LoadFour(rank + p - 3), pivots);
    const __m128i offsets = _mm_load_si128(
        reinterpret_cast<const __m128i*>(kUp ? kLanes.fromLow[lanes] : kLanes.fromHigh[lanes]));
    const __m128i at = _mm_set1_epi32(p);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(stops + count),
                     kUp ? _mm_add_epi32(at, offsets) : _mm_sub_epi32(at, offsets));
    count += kLanes.count[lanes];
  }
#endif
  for (; p != end; p += kUp ? 1 : -1) {
    stops[count] = p;
    count += kUp ? rank[p] >= pivot : rank[p] <= pivot;
  }
  return count;
}

// Bit k of `up` (of `down`) is set when position k of rank[0, length) stops the upward (the
// downward) scan; length is at most 64.
inline void StopMasks(const int* rank, int length, int pivot, std::uint64_t& up,
                      std::uint64_t& down) {
  up = 0;
  down = 0;
  int k = 0;
#if defined(TINDRAL_SCAN_STOPS_SSE2)
  const __m128i pivots = _mm_set1_epi32(pivot);
  for (; k + 4 <= length; k += 4) {
    const __m128i four = LoadFour(rank + k);
    up |= static_cast<std::uint64_t>(UpLanes(four, pivots)) << k;
    down |= static_cast<std::uint64_t>(DownLanes(four, pivots)) << k;
  }
#endif
  for (; k < length; ++k) {
    up |= std::uint64_t{rank[k] >= pivot} << k;
    down |= std::uint64_t{rank[k] <= pivot} << k;
  }
}

}  // namespace tindral::scan_stops
