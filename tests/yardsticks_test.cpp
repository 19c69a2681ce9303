// The benchmark's yardsticks give what they claim: the pass tells rows in order, reversed or
// neither, reading each key cell at most once; the traffic replayed, whole or from the moves on,
// leaves the rows as the tag's own sort left them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/order_pass.h"
#include "bench/traffic_alone.h"
#include "host/call_monitor.h"
#include "host/memory_query.h"
#include "sort/sort_rows.h"

namespace {

using bench_yardsticks::OrderPass;
using bench_yardsticks::RowsStand;
using Rows = std::vector<standin::MemoryQuery::Row>;
using standin::HostOperation;

const std::vector<std::string> kKeyColumns = {"K1", "K2", "PAYLOAD"};

struct PassCase {
  const char* name;
  Rows rows;
  bool twoKeys;
  int first;
  int second;
  RowsStand expected;
  long long reads;  // cell reads the pass makes
};

TEST(OrderPass, TellsHowRowsStandReadingEachKeyCellOnce) {
  const std::vector<PassCase> cases = {
      {"rising with ties, letter case folded",
       {{"a", "", ""}, {"A", "", ""}, {"b", "", ""}, {"C", "", ""}},
       false,
       1,
       1,
       RowsStand::kInOrder,
       4},
      {"falling with ties",
       {{"c", "", ""}, {"B", "", ""}, {"b", "", ""}, {"a", "", ""}},
       false,
       1,
       1,
       RowsStand::kReversed,
       4},
      {"rising, asked descending",
       {{"a", "", ""}, {"b", "", ""}, {"c", "", ""}},
       false,
       -1,
       1,
       RowsStand::kReversed,
       3},
      {"all tied",
       {{"x", "", ""}, {"X", "", ""}, {"x", "", ""}},
       false,
       1,
       1,
       RowsStand::kInOrder,
       3},
      {"neither: every cell still read and kept",
       {{"b", "", ""}, {"a", "", ""}, {"c", "", ""}, {"a", "", ""}},
       false,
       1,
       1,
       RowsStand::kNeither,
       4},
      {"a prefix sorts first, 10 before 9",
       {{"1", "", ""}, {"10", "", ""}, {"9", "", ""}},
       false,
       1,
       1,
       RowsStand::kInOrder,
       3},
      // Two keys: a second key is read once its first ties with the row before's, and the row
      // before's then too, each once.
      {"two keys, the second decides among ties",
       {{"a", "2", ""}, {"a", "3", ""}, {"b", "1", ""}, {"c", "0", ""}},
       true,
       1,
       1,
       RowsStand::kInOrder,
       6},
      {"two keys, the second reversed among ties",
       {{"a", "3", ""}, {"a", "2", ""}, {"a", "1", ""}},
       true,
       1,
       1,
       RowsStand::kReversed,
       6},
      {"two keys, the second descending",
       {{"a", "3", ""}, {"a", "2", ""}, {"b", "9", ""}},
       true,
       1,
       -1,
       RowsStand::kInOrder,
       5},
      {"two keys, first keys all distinct: no second read",
       {{"c", "1", ""}, {"b", "2", ""}, {"a", "3", ""}},
       true,
       1,
       1,
       RowsStand::kReversed,
       3},
      {"two keys, the second breaks the order",
       {{"a", "1", ""}, {"a", "2", ""}, {"a", "1", ""}},
       true,
       1,
       1,
       RowsStand::kNeither,
       6},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    standin::CallMonitor monitor;
    standin::MemoryQuery query(monitor, kKeyColumns, c.rows);
    EXPECT_EQ(OrderPass(&query, c.twoKeys, c.first, c.second), c.expected);
    EXPECT_EQ(monitor.Calls(HostOperation::kGetData), c.reads);
    EXPECT_EQ(monitor.Calls(HostOperation::kSetData), 0);
  }
}

// Rows of two keys with ties and a payload, in no order.
Rows MixedRows() {
  Rows rows;
  for (int r = 0; r < 300; ++r) {
    rows.push_back({std::string(1, static_cast<char>('a' + (r * 7) % 5)),
                    "path/" + std::to_string((r * 37) % 101), "payload " + std::to_string(r)});
  }
  return rows;
}

// Sorts `rows` by the tag's own sorter through a recording query, and returns what it left.
Rows SortRecorded(const Rows& rows, bool twoKeys, bench_yardsticks::TrafficRecording& recording) {
  standin::CallMonitor monitor;
  standin::MemoryQuery query(monitor, kKeyColumns, rows);
  bench_yardsticks::RecordingQuery recorder(&query, recording);
  const tindral::SecondKey second =
      twoKeys ? tindral::SecondKey(tindral::SortKey{2, tindral::kAscending}) : std::nullopt;
  tindral::SortRows(&recorder, {1, tindral::kDescending}, second, 3);
  return query.rows();
}

TEST(TrafficAlone, ReplayLeavesTheRowsTheSortLeft) {
  const Rows rows = MixedRows();
  for (const bool twoKeys : {false, true}) {
    SCOPED_TRACE(twoKeys ? "two keys" : "one key");
    bench_yardsticks::TrafficRecording recording;
    const Rows sorted = SortRecorded(rows, twoKeys, recording);
    ASSERT_NE(sorted, rows);

    standin::CallMonitor monitor;
    standin::MemoryQuery whole(monitor, kKeyColumns, rows);
    recording.Replay(&whole);
    EXPECT_EQ(whole.rows(), sorted);
    EXPECT_EQ(monitor.Calls(HostOperation::kGetData), recording.reads());
    EXPECT_EQ(monitor.Calls(HostOperation::kSetData), recording.writes());

    // The moves alone start after the ranking's reads of the key cells (every first key, and
    // with two keys the second keys of rows whose first ties, which here is all of them), and
    // make the same writes.
    const std::size_t movesStart = recording.MovesStart(twoKeys ? 2 : 1);
    EXPECT_EQ(movesStart, rows.size() * (twoKeys ? 2 : 1));
    standin::CallMonitor movesMonitor;
    standin::MemoryQuery moves(movesMonitor, kKeyColumns, rows);
    recording.Replay(&moves, movesStart);
    EXPECT_EQ(moves.rows(), sorted);
    EXPECT_EQ(movesMonitor.Calls(HostOperation::kGetData),
              recording.reads() - static_cast<long long>(movesStart));
    EXPECT_EQ(movesMonitor.Calls(HostOperation::kSetData), recording.writes());

    // In row order: the same reads and writes, every read first, and the rows the sort left.
    recording.PrepareRowOrder();
    standin::CallMonitor rowOrderMonitor;
    standin::MemoryQuery inRowOrder(rowOrderMonitor, kKeyColumns, rows);
    recording.ReplayInRowOrder(&inRowOrder);
    EXPECT_EQ(inRowOrder.rows(), sorted);
    EXPECT_EQ(rowOrderMonitor.Calls(HostOperation::kGetData), recording.reads());
    EXPECT_EQ(rowOrderMonitor.Calls(HostOperation::kSetData), recording.writes());
  }
}

}  // namespace
