// Times the tag on keys shaped like real data (dates, e-mail addresses, codes, names, cities,
// long paths, two keys) against its own server traffic made again alone ("traffic"), a plain sort
// along the order worked out beforehand that shares no code with the sorter ("read_once_moved"),
// for rows in order or reversed a pass that reads, keeps and compares the key cells ("pass") and
// the traffic of the tag's moves alone ("moves"), SQLite's ORDER BY ... COLLATE NOCASE, the
// literal partition sort on small queries, and, when given, another build of the tag loaded the
// same way ("baseline": a build of main, say). Rows in random order, already in order and
// reversed; ascending and descending; 10^6 rows and small queries. Reports server reads and
// writes per row and the peak extra heap of each run.
//
//   real_keys_benchmarks [--tag=MODULE] [--baseline=MODULE] [--sizes=10,100,1000,1000000]
//                        [Google Benchmark flags]
//
// Rounds are interleaved at random and repeated (five times unless told otherwise), so that only
// ratios of medians from one run are compared: a machine's times move between runs.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench/duckdb_peer.h"
#include "bench/key_shapes.h"
#include "bench/order_pass.h"
#include "bench/read_once_moved.h"
#include "bench/sort_figures.h"
#include "bench/traffic_alone.h"
#include "host/call_monitor.h"
#include "host/memory_query.h"
#include "host/memory_request.h"
#include "testing/reference/reference_sort.h"

using tindral::kAscending;
using tindral::kDescending;
using tindral::SecondKey;
using tindral::SortDirection;
using tindral::SortKey;

using key_shapes::Shape;
using Table = std::vector<std::vector<std::string>>;

namespace {

constexpr int kColumns = 3;  // K1, K2, PAYLOAD
// Queries of this many rows or more are also sorted in order and reversed, once per round.
constexpr int kLargeRows = 100000;
// The literal sort is timed up to this many rows.
constexpr int kLiteralMaxRows = 1000;
const std::vector<std::string> kColumnNames = {"K1", "K2", "PAYLOAD"};

// How the rows stand before the sort.
enum class Arrangement { kRandom, kInOrder, kReversed, kNearlyInOrder };

const char* ArrangementName(Arrangement arrangement) {
  switch (arrangement) {
    case Arrangement::kRandom:
      return "random";
    case Arrangement::kInOrder:
      return "in_order";
    case Arrangement::kReversed:
      return "reversed";
    case Arrangement::kNearlyInOrder:
      return "nearly_in_order";
  }
  return "?";
}

// The directions of the sort: the first key's, then the second's (used only with two keys).
struct Directions {
  const char* name;
  const char* order1;
  const char* order2;
  SortDirection first;
  SortDirection second;
};
constexpr Directions kAllAscending{"asc", "ASC", "ASC", kAscending, kAscending};
constexpr Directions kFirstDescending{"desc", "DESC", "ASC", kDescending, kAscending};

using EntryPoint = void (*)(CCFXRequest*);

// A tag library opened as the server opens it; it stays loaded for the whole run.
EntryPoint LoadTag(const std::string& path) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
    std::exit(2);
  }
  auto* entry = reinterpret_cast<EntryPoint>(dlsym(library, "ProcessTagRequest"));
  if (entry == nullptr) {
    std::fprintf(stderr, "%s exports no ProcessTagRequest\n", path.c_str());
    std::exit(2);
  }
  return entry;
}

// Case-folding comparison for arranging rows and for the read-once sort's order, written here so
// that the yardstick shares nothing with the tag's code.
int FoldedCompare(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    auto x = static_cast<unsigned char>(a[k]);
    auto y = static_cast<unsigned char>(b[k]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The row numbers (0-based) of `table` in key order for `directions`, ties in row order.
std::vector<int> SortedOrder(const Table& table, bool twoKeys, const Directions& directions) {
  std::vector<int> order(table.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const auto& ra = table[static_cast<std::size_t>(a)];
    const auto& rb = table[static_cast<std::size_t>(b)];
    int c = directions.first * FoldedCompare(ra[0], rb[0]);
    if (c == 0 && twoKeys) c = directions.second * FoldedCompare(ra[1], rb[1]);
    return c < 0;
  });
  return order;
}

// The shape's rows in random order, made once per shape and size.
const Table& RandomTable(Shape shape, int rows) {
  static std::map<std::pair<Shape, int>, Table> tables;
  auto& table = tables[{shape, rows}];
  if (table.empty()) table = key_shapes::MakeTable(shape, rows, static_cast<std::uint32_t>(rows));
  return table;
}

// One benchmark case: its rows as they stand before the sort, and the order a sort leaves.
struct Case {
  Shape shape;
  int rows;
  Arrangement arrangement;
  Directions directions;
};

struct Prepared {
  const Table* table = nullptr;  // the rows as the query holds them before the sort
  std::vector<int> sortedOrder;  // position p receives row sortedOrder[p]
};

// The shape's rows arranged as the case has them, made once per shape, size and arrangement.
const Table& ArrangedTable(const Case& c) {
  const Table& random = RandomTable(c.shape, c.rows);
  if (c.arrangement == Arrangement::kRandom) return random;
  static std::map<std::tuple<Shape, int, Arrangement>, Table> tables;
  Table& table = tables[{c.shape, c.rows, c.arrangement}];
  if (table.empty()) {
    // Rows already ascending by the keys, or descending, whatever the sort's direction; nearly
    // in order has 1 % of the ascending rows moved to random places.
    Directions both = c.arrangement == Arrangement::kReversed ? kFirstDescending : kAllAscending;
    both.second = both.first;
    for (int r : SortedOrder(random, key_shapes::HasTwoKeys(c.shape), both)) {
      table.push_back(random[static_cast<std::size_t>(r)]);
    }
    if (c.arrangement == Arrangement::kNearlyInOrder) {
      std::mt19937 moves(static_cast<std::uint32_t>(c.rows));
      std::uniform_int_distribution<std::size_t> position(0, table.size() - 1);
      for (std::size_t k = 0; k < table.size() / 100; ++k) {
        std::swap(table[position(moves)], table[position(moves)]);
      }
    }
  }
  return table;
}

const Prepared& Prepare(const Case& c) {
  static std::map<std::tuple<Shape, int, Arrangement, int>, Prepared> prepared;
  auto& entry = prepared[{c.shape, c.rows, c.arrangement, c.directions.first}];
  if (entry.table != nullptr) return entry;
  entry.table = &ArrangedTable(c);
  entry.sortedOrder = SortedOrder(*entry.table, key_shapes::HasTwoKeys(c.shape), c.directions);
  return entry;
}

std::vector<standin::MemoryQuery::Row> Rows(const Table& table) { return table; }

// Times a sort on a fresh copy of the case's rows per iteration, on the stand-in host, and
// reports its traffic, page faults and heap. `setUp(monitor, query)`, untimed, makes what the
// sort needs and returns the sort itself, which alone is timed and returns false when the call
// failed. The host lends its stored texts, so that its own copies do not hide the sorter's cost.
// Every sort starts from a heap that has handed its free pages back, so that each pays for the
// pages it and the host grow into: the traffic alone, made right after the run that recorded
// it, would otherwise find that run's pages already touched.
template <class SetUp>
void TimeOnHost(benchmark::State& state, const Case& c, SetUp setUp) {
  const Prepared& prepared = Prepare(c);
  sort_figures::SortCounters counters;
  for (auto _ : state) {
    standin::CallMonitor monitor;
    standin::MemoryQuery query(monitor, kColumnNames, Rows(*prepared.table),
                               standin::TextLending::kStored);
    auto sort = setUp(monitor, query);
    counters.Start();
    const auto start = std::chrono::steady_clock::now();
    const bool sorted = sort();
    sort_figures::MergeFreedBlocks();
    const auto stop = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    if (!sorted) state.SkipWithError("the tag reported an error");
    counters.Add(monitor);
  }
  counters.Report(state, c.rows);
}

// The attributes of the case's sort, as a page gives them.
void SetSortAttributes(standin::MemoryRequest& request, const Case& c) {
  request.SetAttribute("COLUMN1", "K1");
  request.SetAttribute("ORDER1", c.directions.order1);
  if (key_shapes::HasTwoKeys(c.shape)) {
    request.SetAttribute("COLUMN2", "K2");
    request.SetAttribute("ORDER2", c.directions.order2);
  }
}

// A sort by a tag library through its entry point, as a page's call makes it.
void SortWithTag(benchmark::State& state, EntryPoint entry, Case c) {
  TimeOnHost(state, c, [&](standin::CallMonitor& monitor, standin::MemoryQuery& query) {
    auto request = std::make_unique<standin::MemoryRequest>(monitor, &query);
    SetSortAttributes(*request, c);
    return [entry, request = std::move(request)] {
      entry(request.get());
      return request->variables().empty();
    };
  });
}

// The tag's calls on a copy of the case's rows, recorded in an untimed run.
std::unique_ptr<bench_yardsticks::TrafficRecording> RecordTagTraffic(EntryPoint entry,
                                                                     const Case& c) {
  auto recording = std::make_unique<bench_yardsticks::TrafficRecording>();
  standin::CallMonitor monitor;
  standin::MemoryQuery copy(monitor, kColumnNames, Rows(*Prepare(c).table),
                            standin::TextLending::kStored);
  bench_yardsticks::RecordingQuery recorder(&copy, *recording);
  standin::MemoryRequest request(monitor, &recorder);
  SetSortAttributes(request, c);
  entry(&request);
  return recording;
}

// The tag's own traffic alone: the tag's calls, recorded in an untimed run on a copy of the
// rows, made again on a fresh copy in the same order with nothing in between. With `movesOnly`,
// only the calls from the first one that is no read of a key cell: the traffic of the moves.
void ReplayTagTraffic(benchmark::State& state, EntryPoint entry, Case c, bool movesOnly) {
  TimeOnHost(state, c, [&](standin::CallMonitor&, standin::MemoryQuery& query) {
    auto recording = RecordTagTraffic(entry, c);
    const std::size_t from =
        movesOnly ? recording->MovesStart(key_shapes::HasTwoKeys(c.shape) ? 2 : 1) : 0;
    return [&query, from, recording = std::move(recording)] {
      recording->Replay(&query, from);
      return true;
    };
  });
}

// The tag's own traffic in row order: the same calls as ReplayTagTraffic's, every read sorted by
// row and column, then every write likewise (TrafficRecording::ReplayInRowOrder): what the
// order of the calls costs, since along the permutation's cycles each lands at a random place.
void ReplayTagTrafficInRowOrder(benchmark::State& state, EntryPoint entry, Case c) {
  TimeOnHost(state, c, [&](standin::CallMonitor&, standin::MemoryQuery& query) {
    auto recording = RecordTagTraffic(entry, c);
    recording->PrepareRowOrder();
    return [&query, recording = std::move(recording)] {
      benchmark::DoNotOptimize(recording->ReplayInRowOrder(&query));
      return true;
    };
  });
}

// For rows already in order or reversed: each key cell read once, kept, and compared with the
// row before's; what seeing how the rows stand costs a sort that reads no cell twice.
void PassOverRows(benchmark::State& state, Case c) {
  TimeOnHost(state, c, [&](standin::CallMonitor&, standin::MemoryQuery& query) {
    return [&query, twoKeys = key_shapes::HasTwoKeys(c.shape),
            first = static_cast<int>(c.directions.first),
            second = static_cast<int>(c.directions.second)] {
      benchmark::DoNotOptimize(bench_yardsticks::OrderPass(&query, twoKeys, first, second));
      return true;
    };
  });
}

// Each key cell read once and the rows moved plainly, along the sorted order worked out before
// the timing: a plain sort's cost, not a bound (the traffic alone is the bound).
void SortReadOnceAndMoved(benchmark::State& state, Case c) {
  const std::vector<int> keyColumns =
      key_shapes::HasTwoKeys(c.shape) ? std::vector<int>{1, 2} : std::vector<int>{1};
  const Prepared& prepared = Prepare(c);
  TimeOnHost(state, c, [&](standin::CallMonitor&, standin::MemoryQuery& query) {
    return [&query, &keyColumns, order = prepared.sortedOrder]() mutable {
      bench_yardsticks::ReadOnceAndMove(&query, keyColumns, kColumns, std::move(order));
      return true;
    };
  });
}

// The literal partition sort (one server read per comparison, exchanges as they are met), for
// the small queries only: on ordered rows it takes n²/2 comparisons.
void SortLiterally(benchmark::State& state, Case c) {
  const Prepared& prepared = Prepare(c);
  const bool twoKeys = key_shapes::HasTwoKeys(c.shape);
  for (auto _ : state) {
    standin::CallMonitor monitor;
    standin::MemoryQuery query(monitor, kColumnNames, Rows(*prepared.table),
                               standin::TextLending::kStored);
    const auto start = std::chrono::steady_clock::now();
    const SecondKey second = twoKeys ? SecondKey(SortKey{2, c.directions.second}) : std::nullopt;
    tindral_test::ReferenceSortRows(&query, {1, c.directions.first}, second, kColumns);
    const auto stop = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
}

// SQLite's ORDER BY over the same rows in an in-memory database, every result row stepped
// through and its texts fetched. The rows are loaded outside the timing.
void SortInSqlite(benchmark::State& state, Case c) {
  std::string select = std::string("SELECT k1, k2, payload FROM t ORDER BY k1 COLLATE NOCASE ") +
                       (c.directions.first < 0 ? "DESC" : "ASC");
  if (key_shapes::HasTwoKeys(c.shape)) {
    select += std::string(", k2 COLLATE NOCASE ") + (c.directions.second < 0 ? "DESC" : "ASC");
  }
  sort_figures::TimeSqliteSort(state, *Prepare(c).table, select);
}

// DuckDB's ORDER BY ... COLLATE NOCASE over the same rows, loaded outside the timing into an
// in-memory table, on `threads` threads (0: one per core): the sorted rows are made a table of
// their own, as the tag leaves the query sorted. Once per case, on keys of ASCII alone, the
// sequence of folded keys it leaves is checked against the tag's order (their ties differ, and
// DuckDB folds all of Unicode).
void SortInDuckdb(benchmark::State& state, Case c, int threads) {
  const Prepared& prepared = Prepare(c);
  const bool twoKeys = key_shapes::HasTwoKeys(c.shape);
  std::string orderBy =
      std::string("k1 COLLATE NOCASE ") + (c.directions.first < 0 ? "DESC" : "ASC");
  if (twoKeys) {
    orderBy += std::string(", k2 COLLATE NOCASE ") + (c.directions.second < 0 ? "DESC" : "ASC");
  }
  duckdb_peer::Database database(*prepared.table, threads);
  for (auto _ : state) {
    database.Run("DROP TABLE IF EXISTS s");
    sort_figures::MergeFreedBlocks();
    const auto start = std::chrono::steady_clock::now();
    database.Run("CREATE TABLE s AS SELECT * FROM t ORDER BY " + orderBy);
    const auto stop = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  static std::map<std::tuple<Shape, Arrangement, int>, bool> checked;
  bool& done = checked[{c.shape, c.arrangement, c.directions.first}];
  if (done) return;
  done = true;
  const auto folded = [](std::string text) {
    for (char& ch : text) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return text;
  };
  const std::string keys = twoKeys ? "k1 || chr(1) || k2" : "k1";
  const std::vector<std::string> theirs = database.Column("SELECT " + keys + " FROM s");
  for (std::size_t p = 0; p < theirs.size(); ++p) {
    const auto& row = (*prepared.table)[static_cast<std::size_t>(prepared.sortedOrder[p])];
    const std::string ours = twoKeys ? row[0] + '\x01' + row[1] : row[0];
    if (std::any_of(ours.begin(), ours.end(), [](char ch) { return (ch & 0x80) != 0; })) return;
    if (folded(theirs[p]) != folded(ours)) {
      state.SkipWithError(
          ("DuckDB's order differs from the tag's at row " + std::to_string(p)).c_str());
      return;
    }
  }
}

// Takes "--NAME=VALUE" out of argv, so that Google Benchmark sees only its own flags.
std::string TakeFlag(int& argc, char** argv, const char* name, std::string fallback) {
  const std::string prefix = std::string("--") + name + "=";
  for (int k = 1; k < argc; ++k) {
    if (std::strncmp(argv[k], prefix.c_str(), prefix.size()) == 0) {
      std::string value = argv[k] + prefix.size();
      std::copy(argv + k + 1, argv + argc, argv + k);
      --argc;
      return value;
    }
  }
  return fallback;
}

bool HasFlag(int argc, char** argv, const char* name) {
  const std::string prefix = std::string("--") + name;
  for (int k = 1; k < argc; ++k) {
    if (std::strncmp(argv[k], prefix.c_str(), prefix.size()) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const EntryPoint tag = LoadTag(TakeFlag(argc, argv, "tag", TINDRAL_MODULE_PATH));
  const std::string baselinePath = TakeFlag(argc, argv, "baseline", "");
  // DuckDB, where its library is found: --duckdb=PATH, or where install-deps.sh duckdb put it.
  std::string duckdbError;
  const bool duckdb = duckdb_peer::Database::Load(
      TakeFlag(argc, argv, "duckdb", duckdb_peer::DefaultLibraryPath()), duckdbError);
  if (!duckdb)
    std::fprintf(stderr, "no DuckDB (%s): its rounds are left out\n", duckdbError.c_str());
  const EntryPoint baseline = baselinePath.empty() ? nullptr : LoadTag(baselinePath);
  std::vector<int> sizes;
  const std::string sizeList = TakeFlag(argc, argv, "sizes", "10,100,1000,1000000");
  for (std::size_t at = 0; at < sizeList.size();) {
    const std::size_t comma = std::min(sizeList.find(',', at), sizeList.size());
    sizes.push_back(std::stoi(sizeList.substr(at, comma - at)));
    at = comma + 1;
  }

  for (Shape shape : key_shapes::kAllShapes) {
    for (int rows : sizes) {
      for (Arrangement arrangement : {Arrangement::kRandom, Arrangement::kInOrder,
                                      Arrangement::kReversed, Arrangement::kNearlyInOrder}) {
        // Small queries in random order only: pages sort them as they come.
        if (rows < kLargeRows && arrangement != Arrangement::kRandom) continue;
        for (const Directions& directions : {kAllAscending, kFirstDescending}) {
          const Case c{shape, rows, arrangement, directions};
          const std::string suffix = std::string("/") + key_shapes::ShapeName(shape) + "/" +
                                     ArrangementName(arrangement) + "/" + directions.name + "/" +
                                     std::to_string(rows);
          std::vector<benchmark::internal::Benchmark*> added;
          added.push_back(
              benchmark::RegisterBenchmark(("tag" + suffix).c_str(), SortWithTag, tag, c));
          if (baseline != nullptr) {
            added.push_back(benchmark::RegisterBenchmark(("baseline" + suffix).c_str(), SortWithTag,
                                                         baseline, c));
          }
          added.push_back(benchmark::RegisterBenchmark(("traffic" + suffix).c_str(),
                                                       ReplayTagTraffic, tag, c, false));
          if (arrangement == Arrangement::kRandom) {
            added.push_back(benchmark::RegisterBenchmark(("traffic_row_order" + suffix).c_str(),
                                                         ReplayTagTrafficInRowOrder, tag, c));
          }
          // Rows in order or reversed: what seeing so costs, and the moves that follow. Two
          // keys sorted in opposite directions stand in neither order, whatever the rows do.
          const bool ordered =
              arrangement == Arrangement::kInOrder || arrangement == Arrangement::kReversed;
          if (ordered &&
              (!key_shapes::HasTwoKeys(shape) || directions.first == directions.second)) {
            added.push_back(
                benchmark::RegisterBenchmark(("pass" + suffix).c_str(), PassOverRows, c));
            added.push_back(benchmark::RegisterBenchmark(("moves" + suffix).c_str(),
                                                         ReplayTagTraffic, tag, c, true));
          }
          added.push_back(benchmark::RegisterBenchmark(("read_once_moved" + suffix).c_str(),
                                                       SortReadOnceAndMoved, c));
          if (arrangement == Arrangement::kRandom) {
            added.push_back(
                benchmark::RegisterBenchmark(("sqlite" + suffix).c_str(), SortInSqlite, c));
          }
          if (duckdb && arrangement == Arrangement::kRandom) {
            added.push_back(benchmark::RegisterBenchmark(("duckdb_1thread" + suffix).c_str(),
                                                         SortInDuckdb, c, 1));
            added.push_back(benchmark::RegisterBenchmark(("duckdb_all_threads" + suffix).c_str(),
                                                         SortInDuckdb, c, 0));
          }
          if (rows <= kLiteralMaxRows) {
            added.push_back(
                benchmark::RegisterBenchmark(("literal" + suffix).c_str(), SortLiterally, c));
          }
          for (auto* b : added) {
            b->UseManualTime()->Unit(rows < 10000 ? benchmark::kMicrosecond
                                                  : benchmark::kMillisecond);
            if (rows >= kLargeRows) b->Iterations(1);
          }
        }
      }
    }
  }

  // Interleaved rounds by default: each benchmark's repetitions run in random order among all
  // the others'.
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=5";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!HasFlag(argc, argv, "benchmark_repetitions")) args.push_back(repetitions);
  if (!HasFlag(argc, argv, "benchmark_enable_random_interleaving")) args.push_back(interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
