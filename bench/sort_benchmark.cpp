// Times the tag's sort on the stand-in host against the literal partition sort, a plain in-place
// sort around std::sort, and SQLite's ORDER BY ... COLLATE NOCASE, on the same tables. Reports
// server reads, writes and exchanges per row and the peak extra heap of each run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench/sort_figures.h"
#include "host/call_monitor.h"
#include "host/memory_query.h"
#include "host/memory_request.h"
#include "sort/apply_order.h"
#include "sort/compare_text.h"
#include "sort/key_cells.h"
#include "sort/sort_key.h"
#include "sort/sort_rows.h"
#include "testing/key_patterns/key_patterns.h"
#include "testing/reference/reference_sort.h"
#include "testing/reference/swap_rows.h"

using tindral::ApplyOrder;
using tindral::CompareTextNoCase;
using tindral::kAscending;
using tindral::KeyCells;
using tindral::SecondKey;
using tindral::SortKey;
using tindral::SortRows;

using tindral_test::KeyPattern;

namespace {

constexpr int kColumns = 3;  // K1, K2, PAYLOAD

// K2 ascending as the second key, or none.
SecondKey SecondKeyOf(bool twoKeys) {
  return twoKeys ? SecondKey(SortKey{2, kAscending}) : std::nullopt;
}

// Five letters for `value`, base 26, each in a random case: texts of equal values tie only when
// case is ignored, and the texts order as the values do.
std::string LetterText(int value, std::mt19937& random) {
  std::string text(5, 'a');
  for (int k = 4; k >= 0; --k, value /= 26) {
    char letter = static_cast<char>('a' + value % 26);
    if ((random() & 1) != 0) letter = static_cast<char>(letter - 'a' + 'A');
    text[static_cast<std::size_t>(k)] = letter;
  }
  return text;
}

// The table for one pattern and size, made once: K1 follows the pattern, K2 holds a few values
// so that it decides among K1's ties, and PAYLOAD is unique to the row.
const std::vector<standin::MemoryQuery::Row>& Table(KeyPattern pattern, int rows) {
  static std::map<std::pair<KeyPattern, int>, std::vector<standin::MemoryQuery::Row>> tables;
  auto& table = tables[{pattern, rows}];
  if (table.empty() && rows > 0) {
    std::mt19937 random(static_cast<unsigned>(rows) * 31 + static_cast<unsigned>(pattern));
    const std::vector<int> first = tindral_test::PatternValues(pattern, rows, random);
    const std::vector<int> second =
        tindral_test::PatternValues(KeyPattern::kRandomFewValues, rows, random);
    table.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      table.push_back({LetterText(first[static_cast<std::size_t>(r)], random),
                       LetterText(second[static_cast<std::size_t>(r)], random),
                       "payload " + std::to_string(r)});
    }
  }
  return table;
}

const std::vector<std::string> kColumnNames = {"K1", "K2", "PAYLOAD"};

// Exchanges rows along the cycles of `order` (position p receives the row at order[p]) with the
// literal whole-row exchange: at most n - 1 exchanges.
void ExchangeAlongCycles(CCFXQuery* query, std::vector<int>& order) {
  for (std::size_t start = 0; start < order.size(); ++start) {
    auto here = static_cast<int>(start);
    for (int next = order[start]; next != static_cast<int>(start);) {
      tindral_test::SwapRows(query, 1 + std::min(here, next), 1 + std::max(here, next), kColumns);
      order[static_cast<std::size_t>(here)] = here;
      here = next;
      next = order[static_cast<std::size_t>(next)];
    }
    order[static_cast<std::size_t>(here)] = here;
  }
}

// One read of each key cell, a std::sort of row indices comparing the copied texts whole, then
// whole-row exchanges along the order's cycles. A yardstick: its order of ties differs.
void PlainSort(CCFXQuery* query, bool twoKeys) {
  const int rows = query->GetRowCount();
  std::vector<std::string> first(static_cast<std::size_t>(rows));
  std::vector<std::string> second(twoKeys ? first.size() : 0);
  for (int r = 0; r < rows; ++r) {
    first[static_cast<std::size_t>(r)] = query->GetData(r + 1, 1);
    if (twoKeys) second[static_cast<std::size_t>(r)] = query->GetData(r + 1, 2);
  }
  std::vector<int> order(first.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const auto ia = static_cast<std::size_t>(a);
    const auto ib = static_cast<std::size_t>(b);
    const int c = CompareTextNoCase(first[ia].c_str(), first[ib].c_str());
    if (c != 0 || !twoKeys) return c < 0;
    return CompareTextNoCase(second[ia].c_str(), second[ib].c_str()) < 0;
  });
  if (rows > 1) ExchangeAlongCycles(query, order);
}

// The tag's own order, moved plainly: each key cell read once and kept, then every moved row
// written once along the cycles of `order`, the tag's order worked out before the timing,
// reading each non-key cell once. Compares nothing. A yardstick of the moves, not a bound.
void OwnOrderMoved(CCFXQuery* query, bool twoKeys, std::vector<int> order) {
  const int rows = query->GetRowCount();
  if (rows < 2) return;
  KeyCells keys(static_cast<std::size_t>(rows), {1, kAscending}, SecondKeyOf(twoKeys));
  for (int r = 0; r < rows; ++r) {
    const auto index = static_cast<std::size_t>(r);
    keys.ReadFirst(query, r + 1, index);
    if (twoKeys) keys.NeedSecond(index);
  }
  if (twoKeys) keys.ReadNeededSeconds(query, 1, [](const tindral::KeyColumn&, std::size_t) {});
  ApplyOrder(query, 1, order, keys, kColumns);
}

enum class Sorter { kTag, kReference, kPlainSort, kOwnOrderMoved };

const char* SorterName(Sorter sorter) {
  switch (sorter) {
    case Sorter::kTag:
      return "tag";
    case Sorter::kReference:
      return "literal";
    case Sorter::kPlainSort:
      return "std_sort";
    case Sorter::kOwnOrderMoved:
      return "own_order_moved";
  }
  return "?";
}

// The tag's order of `table`: position p receives the row at order[p]. Each row's payload names
// its former position.
std::vector<int> TagOrder(const std::vector<standin::MemoryQuery::Row>& table, bool twoKeys) {
  standin::CallMonitor monitor;
  standin::MemoryQuery query(monitor, kColumnNames, table, standin::TextLending::kStored);
  standin::MemoryRequest request(monitor, &query);
  request.SetAttribute("COLUMN1", "K1");
  if (twoKeys) request.SetAttribute("COLUMN2", "K2");
  ProcessTagRequest(&request);
  std::vector<int> order;
  for (const auto& row : query.rows()) order.push_back(std::stoi(row[2].substr(8)));
  return order;
}

// One sort of a fresh copy of the table per iteration, on the stand-in host; only the sort is
// timed, from a heap that has handed its free pages back. The host lends stored texts, so that
// its own copies do not dominate the figures.
void SortOnHost(benchmark::State& state, Sorter sorter, KeyPattern pattern, int rows,
                bool twoKeys) {
  const auto& table = Table(pattern, rows);
  const std::vector<int> tagOrder =
      sorter == Sorter::kOwnOrderMoved ? TagOrder(table, twoKeys) : std::vector<int>();
  sort_figures::SortCounters counters;
  for (auto _ : state) {
    standin::CallMonitor monitor;
    standin::MemoryQuery query(monitor, kColumnNames, table, standin::TextLending::kStored);
    counters.Start();
    const auto start = std::chrono::steady_clock::now();
    switch (sorter) {
      case Sorter::kTag:
        // The tag's sort as the handler calls it, so that it and the literal sort are timed
        // alike; the handler's attribute reads cost every sorter the same.
        SortRows(&query, {1, kAscending}, SecondKeyOf(twoKeys), kColumns);
        break;
      case Sorter::kReference:
        tindral_test::ReferenceSortRows(&query, {1, kAscending}, SecondKeyOf(twoKeys), kColumns);
        break;
      case Sorter::kPlainSort:
        PlainSort(&query, twoKeys);
        break;
      case Sorter::kOwnOrderMoved:
        OwnOrderMoved(&query, twoKeys, tagOrder);
        break;
    }
    const auto stop = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    counters.Add(monitor);
  }
  counters.Report(state, rows);
}

// SQLite's ORDER BY over the same table in an in-memory database, every result row stepped
// through and its texts fetched. The table is loaded once, outside the timing.
void SortInSqlite(benchmark::State& state, KeyPattern pattern, int rows, bool twoKeys) {
  sort_figures::TimeSqliteSort(
      state, Table(pattern, rows),
      twoKeys ? "SELECT k1, k2, payload FROM t ORDER BY k1 COLLATE NOCASE, k2 COLLATE NOCASE"
              : "SELECT k1, k2, payload FROM t ORDER BY k1 COLLATE NOCASE");
}

const char* PatternSlug(KeyPattern pattern) {
  switch (pattern) {
    case KeyPattern::kRandomManyValues:
      return "random";
    case KeyPattern::kRandomFewValues:
      return "few_distinct";
    case KeyPattern::kInOrder:
      return "in_order";
    case KeyPattern::kReversed:
      return "reversed";
    case KeyPattern::kOrganPipe:
      return "organ_pipe";
    case KeyPattern::kAllEqual:
      return "all_equal";
    default:
      return "other";
  }
}

bool IsOrdered(KeyPattern pattern) {
  return pattern == KeyPattern::kInOrder || pattern == KeyPattern::kReversed ||
         pattern == KeyPattern::kOrganPipe;
}

// The literal sort takes n²/2 comparisons on ordered patterns; it runs only where it finishes
// in seconds.
bool ReferenceFinishes(KeyPattern pattern, int rows) {
  return IsOrdered(pattern) ? rows <= 30000 : rows <= 100000;
}

void Configure(benchmark::internal::Benchmark* b, int rows) {
  b->UseManualTime()->Unit(rows < 1000 ? benchmark::kMicrosecond : benchmark::kMillisecond);
  if (rows >= 100000) b->Iterations(3);
}

}  // namespace

int main(int argc, char** argv) {
  const KeyPattern patterns[] = {KeyPattern::kRandomManyValues, KeyPattern::kInOrder,
                                 KeyPattern::kReversed,         KeyPattern::kOrganPipe,
                                 KeyPattern::kAllEqual,         KeyPattern::kRandomFewValues};
  for (KeyPattern pattern : patterns) {
    std::vector<int> sizes;
    // Pages mostly sort tens or hundreds of rows.
    if (pattern == KeyPattern::kRandomManyValues || pattern == KeyPattern::kInOrder) {
      for (int small : {2, 10, 100}) sizes.push_back(small);
    }
    const bool ordered = pattern == KeyPattern::kInOrder || pattern == KeyPattern::kReversed;
    for (int large : {1000, 10000, 30000, 100000, 200000, 1000000}) {
      if (ordered || (large != 30000 && large != 200000)) sizes.push_back(large);
    }
    for (int keys : {1, 2}) {
      for (int rows : sizes) {
        const std::string suffix = std::string("/") + PatternSlug(pattern) + "/" +
                                   std::to_string(keys) + "key/" + std::to_string(rows);
        for (Sorter sorter :
             {Sorter::kTag, Sorter::kOwnOrderMoved, Sorter::kReference, Sorter::kPlainSort}) {
          if (sorter == Sorter::kReference && !ReferenceFinishes(pattern, rows)) continue;
          auto* b = benchmark::RegisterBenchmark((SorterName(sorter) + suffix).c_str(), SortOnHost,
                                                 sorter, pattern, rows, keys == 2);
          Configure(b, rows);
          if (sorter == Sorter::kReference && IsOrdered(pattern) && rows >= 10000) {
            b->Iterations(1);
          }
        }
        Configure(benchmark::RegisterBenchmark(("sqlite" + suffix).c_str(), SortInSqlite, pattern,
                                               rows, keys == 2),
                  rows);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
