// A row exchange is whole or not at all, whatever the host raises part way.

#include "testing/reference/swap_rows.h"

#include <gtest/gtest.h>

#include "testing/tag_call/tag_call.h"

namespace tindral_test {
namespace {

using standin::HostOperation;

// Rows 2 and 4 of a 5-row, 3-column query are exchanged.
std::vector<std::vector<std::string>> FiveRows() { return {{"e"}, {"d"}, {"c"}, {"b"}, {"a"}}; }

TEST(SwapRows, ExchangesEveryColumn) {
  TagCall call(KeyedColumns(1), KeyedRows(FiveRows()));
  SwapRows(&call.query, 2, 4, 3);
  EXPECT_EQ(FormerRows(call.query), "1,4,3,2,5");
  EXPECT_EQ(call.monitor.Calls(HostOperation::kGetData), 6);
  EXPECT_EQ(call.monitor.Calls(HostOperation::kSetData), 6);
}

// An exchange of 3 columns makes 12 host calls; a fault at any of them leaves both rows as they
// were and the same exception goes on.
TEST(SwapRows, PutsBackWhatItChangedAndRethrowsTheSameException) {
  for (long long k = 1; k <= 12; ++k) {
    SCOPED_TRACE(testing::Message() << "fault at exchange call " << k);
    TagCall call(KeyedColumns(1), KeyedRows(FiveRows()));
    const Rows before = call.query.rows();
    call.SetFaultPlan({std::nullopt, k, false});
    CCFXException* caught = nullptr;
    try {
      SwapRows(&call.query, 2, 4, 3);
    } catch (CCFXException* e) {
      caught = e;
    }
    ASSERT_EQ(call.monitor.injected().size(), 1U);
    EXPECT_EQ(caught, call.monitor.injected()[0]);
    EXPECT_EQ(call.query.rows(), before);
    EXPECT_TRUE(call.monitor.violations().empty());
  }
}

TEST(SwapRows, AFailureWhilePuttingBackIsSwallowedNeverTheOriginal) {
  // Every write from the third on raises: the exchange stops there, and so do the writes that
  // would put it back. The first fault is the one that goes on.
  TagCall call(KeyedColumns(1), KeyedRows(FiveRows()));
  call.SetFaultPlan({HostOperation::kSetData, 3, true});
  CCFXException* caught = nullptr;
  try {
    SwapRows(&call.query, 2, 4, 3);
  } catch (CCFXException* e) {
    caught = e;
  }
  ASSERT_GE(call.monitor.injected().size(), 2U);
  EXPECT_EQ(caught, call.monitor.injected()[0]);
}

TEST(SwapRows, NoColumnsIsNoTraffic) {
  TagCall call(KeyedColumns(1), KeyedRows(FiveRows()));
  SwapRows(&call.query, 1, 5, 0);
  EXPECT_EQ(call.monitor.TotalCalls(), 0);
}

}  // namespace
}  // namespace tindral_test
