#pragma once

// What the benchmarks that sort on the stand-in host share: the traffic and heap counters they
// report, and SQLite's sort of the same rows as a yardstick.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "host/call_monitor.h"

namespace sort_figures {

// Has the C library's allocator merge the small blocks freed so far into its free space now,
// as the next free of a large block makes it do (glibc, from 64 KiB). Called at the end of every
// timed sort, inside its timing: a sort whose own large frees come at its end (the tag's copies
// of the key cells) pays there for merging the small blocks the host freed during its calls, and
// a yardstick that frees nothing large (the traffic alone) would otherwise never pay for its
// host's, so each pays for what its host freed, and the merge is counted on both sides alike.
void MergeFreedBlocks();

// Server reads and writes, page faults and the peak heap over a benchmark's sorts, reported per
// row.
class SortCounters {
 public:
  // Readies the process for one timed sort, just before it starts: hands the heap's free pages
  // back to the system, where the C library can, so that the sort faults in every page it grows
  // into whatever ran before it, and starts the heap and fault counts. Without the first, a sort
  // timed right after another run freed its memory (the traffic alone, after the run that
  // recorded it) finds those pages already touched, and another sort does not.
  void Start();

  // Counts the sort since Start: its calls, the pages the process faulted in (the sorter's and
  // the host's alike) and the most heap it held.
  void Add(const standin::CallMonitor& monitor);

  // Sets reads/row, writes/row, faults/row and peak_MiB for sorts of `rows` rows each.
  void Report(benchmark::State& state, int rows) const;

 private:
  long long reads_ = 0;
  long long writes_ = 0;
  long long faults_ = 0;
  long long faultsAtStart_ = 0;
  long long runs_ = 0;
  std::size_t peak_ = 0;
};

// SQLite's `select` (an ORDER BY over table t(k1, k2, payload)) on `rows`, loaded once into an
// in-memory database outside the timing; each iteration steps through every result row and
// fetches its texts. Reports peak_MiB, SQLite's own memory high-water mark.
void TimeSqliteSort(benchmark::State& state, const std::vector<std::vector<std::string>>& rows,
                    const std::string& select);

}  // namespace sort_figures
