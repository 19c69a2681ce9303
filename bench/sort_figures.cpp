/*
 * Gathers what a benchmarked sort costs besides its time, and times SQLite on the same rows for
 * comparison. Start takes the baselines, Add turns them into running sums after the sort, and
 * Report divides those sums by runs and rows. Start and Add must come in pairs around a single
 * sort, because the heap meter and the fault count belong to the whole process and take in
 * whatever else runs between them.
 */
#include "bench/sort_figures.h"

#include <sqlite3.h>
#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "tools/heap_meter/heap_meter.h"

namespace sort_figures {

namespace {

// Hands the heap's free pages back to the system, where the C library can.
void ReturnFreePages() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// The page faults this process has taken so far (minor ones: pages first touched).
long long PageFaultsSoFar() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // The count runs from the start of the process, so only the difference of two readings says
  // anything about one sort.
  return usage.ru_minflt;
}

}  // namespace

void MergeFreedBlocks() {
#if defined(__GLIBC__)
  // Above the 64 KiB from which a free merges the small blocks freed before it, and below the
  // 128 KiB from which glibc maps a block of its own (which a free would unmap, merging nothing).
  constexpr std::size_t kMergingBlock = std::size_t{96} << 10;
  void* block = std::malloc(kMergingBlock);
  // Makes the block look used; otherwise the compiler may drop the malloc and free as a pair, and
  // nothing would be merged.
  benchmark::DoNotOptimize(block);
  std::free(block);
#endif
}

void SortCounters::Start() {
  ReturnFreePages();
  heap_meter::Reset();
  // Read last, so that faults taken while trimming and resetting stay out of the sort's count.
  faultsAtStart_ = PageFaultsSoFar();
}

void SortCounters::Add(const standin::CallMonitor& monitor) {
  faults_ += PageFaultsSoFar() - faultsAtStart_;
  // No baseline is subtracted here, unlike for the faults, so the monitor must have counted this
  // one sort alone.
  reads_ += monitor.Calls(standin::HostOperation::kGetData);
  writes_ += monitor.Calls(standin::HostOperation::kSetData);
  ++runs_;
  peak_ = std::max(peak_, heap_meter::PeakSinceReset());
}

void SortCounters::Report(benchmark::State& state, int rows) const {
  if (runs_ == 0) return;
  // For 1000 rows and 5 runs this is 1/5000, so 20000 reads in all give 4 reads/row. The peak is
  // the largest of the runs, not a sum, and is not scaled by it.
  const double perRow = 1.0 / (static_cast<double>(rows) * static_cast<double>(runs_));
  state.counters["reads/row"] = static_cast<double>(reads_) * perRow;
  state.counters["writes/row"] = static_cast<double>(writes_) * perRow;
  state.counters["faults/row"] = static_cast<double>(faults_) * perRow;
  state.counters["peak_MiB"] = static_cast<double>(peak_) / (1024.0 * 1024.0);
}

void TimeSqliteSort(benchmark::State& state, const std::vector<std::vector<std::string>>& rows,
                    const std::string& select) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE t(k1 TEXT, k2 TEXT, payload TEXT); BEGIN", nullptr, nullptr,
               nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &insert, nullptr);
  constexpr int kColumns = 3;
  for (const auto& row : rows) {
    for (int c = 0; c < kColumns; ++c) {
      // SQLITE_STATIC makes SQLite use the text in place, so `rows` must stay unchanged while the
      // statement runs. Parameters count from 1, columns of a row from 0.
      sqlite3_bind_text(insert, c + 1, row[static_cast<std::size_t>(c)].c_str(), -1, SQLITE_STATIC);
    }
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  std::size_t peak = 0;
  for (auto _ : state) {
    const auto before = static_cast<std::size_t>(sqlite3_memory_used());
    // Resets the mark to the present use, so an earlier iteration's peak cannot show up in this
    // one.
    sqlite3_memory_highwater(1);
    ReturnFreePages();
    const auto start = std::chrono::steady_clock::now();
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, select.c_str(), -1, &query, nullptr);
    std::size_t bytes = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
      for (int c = 0; c < kColumns; ++c) {
        // Each of the three result columns must be non-null, since strlen reads the text
        // unconditionally.
        bytes += std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(query, c)));
      }
    }
    sqlite3_finalize(query);
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(bytes);
    // Takes effect for a benchmark registered with UseManualTime; the trim above stays outside the
    // measured span.
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    // The loaded table is already in `before`: 40 MiB before and a mark of 55 MiB count as 15 MiB
    // for the query.
    peak = std::max(peak, static_cast<std::size_t>(sqlite3_memory_highwater(0)) - before);
  }
  sqlite3_close(db);
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

}  // namespace sort_figures
