// Each host operation of a whole sort raises in turn: the server always gets its own exception
// back, no variable is set, and every row stays whole, none lost or doubled.

#include <gtest/gtest.h>

#include "tag_call.h"

namespace tindral_test {
namespace {

using standin::HostOperation;

using Keys = std::vector<std::vector<std::string>>;

struct SweepCase {
  const char* name;
  Attributes attributes;
  Keys (*keys)();
};

// Ten rows with ties on both keys and rows out of order, so the sort exchanges often.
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

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

class FaultSweep : public testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, EveryHostOperationRaisingInTurn) {
  TagCall clean(KeyedColumns(2), KeyedRows(GetParam().keys()), GetParam().attributes);
  ASSERT_EQ(clean.Run(&ProcessTagRequest), nullptr);
  const long long operations = clean.monitor.TotalCalls();
  RecordProperty("HostFailurePoints", std::to_string(operations));
  ASSERT_GT(clean.monitor.Calls(HostOperation::kSetData), 0);

  for (long long k = 1; k <= operations; ++k) {
    SCOPED_TRACE(testing::Message() << "fault at host operation " << k << " of " << operations);
    TagCall call(KeyedColumns(2), KeyedRows(GetParam().keys()), GetParam().attributes);
    const Rows before = call.query.rows();
    call.monitor.SetFaultPlan({std::nullopt, k, false});
    CCFXException* escaped = call.Run(&ProcessTagRequest);

    ASSERT_EQ(call.monitor.injected().size(), 1U);
    ASSERT_EQ(escaped, call.monitor.injected()[0]);
    // The five attribute reads lie outside the guarded section and go straight back.
    EXPECT_EQ(call.request.rethrown(), k <= 5 ? nullptr : escaped);
    EXPECT_EQ(call.monitor.Calls(HostOperation::kThrowException), 0);
    EXPECT_TRUE(call.request.variables().empty());
    EXPECT_TRUE(call.monitor.violations().empty());
    ExpectSameWholeRows(call, before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FaultSweep,
    testing::Values(
        SweepCase{"OneKey", {{"COLUMN1", "K1"}, {"ORDER1", "desc"}}, TenRows},
        SweepCase{"TwoKeys", {{"COLUMN1", "K1"}, {"COLUMN2", "K2"}, {"ORDER2", "DESC"}}, TenRows},
        SweepCase{"OneKeyLongScans", {{"COLUMN1", "K1"}}, TwoHundredRows},
        SweepCase{"TwoKeysLongScans", {{"COLUMN1", "K1"}, {"COLUMN2", "K2"}}, TwoHundredRows}),
    [](const testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tindral_test
