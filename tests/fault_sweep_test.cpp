// Each host operation of a whole sort raises in turn, before its effect or (for SetData) after
// it, and from each write on every write raises: the server always gets its own exception
// back, no variable is set, and the query holds its rows, each whole, none lost or doubled; when
// the server refuses every write from some point, at most the one position being filled holds
// no row of its own.

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "sort/tiny_range.h"
#include "testing/tag_call/tag_call.h"

namespace tindral_test {
namespace {

using standin::FaultTiming;
using standin::HostOperation;

using Keys = std::vector<std::vector<std::string>>;

struct SweepCase {
  const char* name;
  Attributes attributes;
  Keys (*keys)();
};

// Ten rows with ties on both keys and rows out of order, so the sort moves rows in cycles.
Keys TenRows() {
  return {{"m", "2"}, {"B", "9"}, {"z", "1"}, {"b", "3"}, {"", "7"},
          {"M", "2"}, {"a", "5"}, {"z", "0"}, {"B", "8"}, {"c", ""}};
}

// 200 rows, mostly reversed with ties, so that the planner's long scans search its tree and the
// order is applied in long cycles.
Keys TwoHundredRows() {
  Keys keys;
  for (int r = 0; r < 200; ++r) {
    const int value = r < 160 ? 199 - r : r;
    keys.push_back({std::string(1, "aAbBcC"[value % 6]) + std::to_string(value / 6),
                    std::to_string(value % 4)});
  }
  return keys;
}

// As many rows as the sorter sorts on copies in the call's own stack: the first of TenRows.
Keys TinyRangeRows() {
  static_assert(tindral::kTinyRange <= 10, "TenRows holds enough rows");
  Keys keys = TenRows();
  keys.resize(tindral::kTinyRange);
  return keys;
}

// 150 rows whose keys share their first 20 bytes in runs of 70 and 80 rows and differ after
// them by case variants, endings that are prefixes of others and bytes from 0x80 up: the ranking
// deals those runs by their later bytes. K2 holds such keys too, behind K1's ties.
Keys LongKeyRuns() {
  static const char* const kEndings[] = {"", "x", "X", "xy", "\xe9", "xY", "y", "_"};
  Keys keys;
  for (int r = 0; r < 150; ++r) {
    const std::string stem = r % 15 < 7 ? "Invoice-2026-Europe-" : "invoice-2026-Europe-";
    keys.push_back({stem + (r % 2 == 0 ? "a" : "b") + kEndings[(r * 5) % 8] + std::to_string(r % 9),
                    stem + kEndings[(r * 3) % 8] + std::to_string(r % 4)});
  }
  return keys;
}

const SweepCase kCases[] = {
    {"FewRows", {{"COLUMN1", "K1"}, {"COLUMN2", "K2"}, {"ORDER1", "DESC"}}, TinyRangeRows},
    {"OneKey", {{"COLUMN1", "K1"}, {"ORDER1", "desc"}}, TenRows},
    {"TwoKeys", {{"COLUMN1", "K1"}, {"COLUMN2", "K2"}, {"ORDER2", "DESC"}}, TenRows},
    {"OneKeyLongScans", {{"COLUMN1", "K1"}}, TwoHundredRows},
    {"TwoKeysLongScans", {{"COLUMN1", "K1"}, {"COLUMN2", "K2"}}, TwoHundredRows},
    {"LongKeys", {{"COLUMN1", "K1"}, {"ORDER1", "DESC"}}, LongKeyRuns},
    {"LongSecondKeys", {{"COLUMN1", "K2"}, {"COLUMN2", "K1"}}, LongKeyRuns},
};

// The positions that hold no row of their own: a row that is not whole (its payload names
// another row), or a second copy of a whole row.
int PositionsWithoutARowOfTheirOwn(const standin::MemoryQuery& query) {
  int count = 0;
  std::map<standin::MemoryQuery::Row, int> seen;
  for (const auto& row : query.rows()) {
    const bool whole = row.back() == "payload of row " + row.front();
    if (!whole || ++seen[row] > 1) ++count;
  }
  return count;
}

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

using SweepParam = std::tuple<SweepCase, FaultTiming>;

class FaultSweep : public testing::TestWithParam<SweepParam> {
 protected:
  const SweepCase& Case() const { return std::get<0>(GetParam()); }
  FaultTiming Timing() const { return std::get<1>(GetParam()); }

  // The calls of `operation` (of every operation when none) in a clean run of the case.
  long long Calls(std::optional<HostOperation> operation) {
    TagCall clean(KeyedColumns(2), KeyedRows(Case().keys()), Case().attributes);
    EXPECT_EQ(clean.Run(&ProcessTagRequest), nullptr);
    EXPECT_GT(clean.monitor.Calls(HostOperation::kSetData), 0);
    return operation ? clean.monitor.Calls(*operation) : clean.monitor.TotalCalls();
  }

  // A run whose host raises as `plan` says; checks what every run must give: the first fault
  // comes back by identity, through ReThrowException once the attributes are read.
  void RunWithFault(TagCall& call, tindral_test::FaultPlan plan, bool attributesRead) {
    plan.timing = Timing();
    call.SetFaultPlan(plan);
    CCFXException* escaped = call.Run(&ProcessTagRequest);
    ASSERT_GE(call.monitor.injected().size(), 1U);
    ASSERT_EQ(escaped, call.monitor.injected()[0]);
    // The five attribute reads lie outside the guarded section and go straight back.
    EXPECT_EQ(call.request.rethrown(), attributesRead ? escaped : nullptr);
    EXPECT_EQ(call.monitor.Calls(HostOperation::kThrowException), 0);
    EXPECT_TRUE(call.request.variables().empty());
    EXPECT_TRUE(call.monitor.violations().empty());
  }
};

TEST_P(FaultSweep, EveryHostOperationRaisingInTurn) {
  const long long operations = Calls(std::nullopt);
  RecordProperty("HostFailurePoints", std::to_string(operations));
  for (long long k = 1; k <= operations; ++k) {
    SCOPED_TRACE(testing::Message() << "fault at host operation " << k << " of " << operations);
    TagCall call(KeyedColumns(2), KeyedRows(Case().keys()), Case().attributes);
    const Rows before = call.query.rows();
    RunWithFault(call, {std::nullopt, k, false}, k > 5);
    ASSERT_EQ(call.monitor.injected().size(), 1U);
    ExpectSameWholeRows(call, before);
  }
}

// The server refuses every write from the k-th on, the writes that would put a cut-off move
// right included.
TEST_P(FaultSweep, EveryWriteFromSomePointOnRaising) {
  const long long writes = Calls(HostOperation::kSetData);
  for (long long k = 1; k <= writes; ++k) {
    SCOPED_TRACE(testing::Message() << "every write from " << k << " of " << writes << " raises");
    TagCall call(KeyedColumns(2), KeyedRows(Case().keys()), Case().attributes);
    const Rows before = call.query.rows();
    RunWithFault(call, {HostOperation::kSetData, k, true}, true);
    // The hole being filled may keep parts of two rows, or a copy of the row that was to move
    // into it; the kept row is then lost. Every other position holds a whole row of its own.
    EXPECT_LE(PositionsWithoutARowOfTheirOwn(call.query), 1);
    if (Timing() == FaultTiming::kAfterEffect) {
      // Every write still lands, so putting a cut-off move right succeeds.
      ExpectSameWholeRows(call, before);
    }
  }
}

// Thousands of rows, so that the ranking takes its radix sorts and the moves walk long cycles:
// first keys of a handful of values in mixed case, second keys long and short.
Keys ThousandsOfRows() {
  Keys keys;
  const int rows = 4133;
  for (int r = 0; r < rows; ++r) {
    const int value = (r * 7919) % rows;
    std::string second = std::to_string(value % 97);
    if (value % 3 != 0) second = "a long second key, row " + second;
    keys.push_back({std::string(1, "aAbBcCdD"[value % 8]), second});
  }
  return keys;
}

// The sweep's checks on a query of thousands of rows, at sampled points, each raising in turn,
// before its effect or after it, by one key and by two.
TEST(FaultSweepOfThousandsOfRows, SampledHostOperationsRaisingInTurn) {
  const Attributes kAttributes[] = {{{"COLUMN1", "K2"}, {"ORDER1", "desc"}},
                                    {{"COLUMN1", "K1"}, {"COLUMN2", "K2"}}};
  for (const Attributes& attributes : kAttributes) {
    TagCall clean(KeyedColumns(2), KeyedRows(ThousandsOfRows()), attributes);
    ASSERT_EQ(clean.Run(&ProcessTagRequest), nullptr);
    const long long operations = clean.monitor.TotalCalls();
    // Every 401st operation from the first after the attribute reads, which reach the reads of
    // the keys and then the moves; the first four writes, the first of which is the first call
    // that could lose a row; and the last operations, which close the last cycle.
    std::vector<std::pair<std::optional<HostOperation>, long long>> points;
    for (long long k = 6; k <= operations; k += 401) points.emplace_back(std::nullopt, k);
    for (long long k = 1; k <= 4; ++k) points.emplace_back(HostOperation::kSetData, k);
    for (long long k = operations - 4; k <= operations; ++k) points.emplace_back(std::nullopt, k);
    for (FaultTiming timing : {FaultTiming::kBeforeEffect, FaultTiming::kAfterEffect}) {
      for (const auto& [operation, k] : points) {
        SCOPED_TRACE(testing::Message()
                     << "fault at call " << k << (operation ? " of SetData" : "") << " of "
                     << operations << " operations, " << attributes.size() << " attributes");
        TagCall call(KeyedColumns(2), KeyedRows(ThousandsOfRows()), attributes);
        const Rows before = call.query.rows();
        call.SetFaultPlan({operation, k, false, timing});
        CCFXException* escaped = call.Run(&ProcessTagRequest);
        ASSERT_EQ(call.monitor.injected().size(), 1U);
        ASSERT_EQ(escaped, call.monitor.injected()[0]);
        EXPECT_TRUE(call.request.variables().empty());
        ExpectSameWholeRows(call, before);
        if (HasFatalFailure()) return;
      }
    }
  }
}

std::string SweepName(const testing::TestParamInfo<SweepParam>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == FaultTiming::kBeforeEffect ? "FaultBefore" : "FaultAfter");
}

INSTANTIATE_TEST_SUITE_P(Keys, FaultSweep,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(FaultTiming::kBeforeEffect,
                                                          FaultTiming::kAfterEffect)),
                         SweepName);

}  // namespace
}  // namespace tindral_test
