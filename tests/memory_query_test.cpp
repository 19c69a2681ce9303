// The stand-in host refuses every cell address outside the query as a contract violation, the
// way a tag that writes one row past the end must be caught, and names the address it refused.

#include "memory_query.h"

#include <gtest/gtest.h>

#include <string>

#include "call_monitor.h"
#include "host_exception.h"

namespace {

struct Address {
  int row;
  int column;
};

TEST(MemoryQuery, RefusesEveryCellOutsideTheQuery) {
  // Two rows of three columns: one past each edge, and the row and column numbered 0.
  const Address outside[] = {{0, 1}, {3, 1}, {1, 0}, {1, 4}, {0, 0}, {3, 4}, {-1, 2}};
  for (const char* operation : {"GetData", "SetData"}) {
    for (const Address& address : outside) {
      const std::string expected = std::string(operation) + "(" + std::to_string(address.row) +
                                   ", " + std::to_string(address.column) + ") out of range";
      SCOPED_TRACE(expected);
      standin::CallMonitor monitor;
      standin::MemoryQuery query(monitor, {"A", "B", "C"}, {{"a", "b", "c"}, {"d", "e", "f"}});
      const std::vector<standin::MemoryQuery::Row> before = query.rows();
      try {
        if (operation[0] == 'G') {
          query.GetData(address.row, address.column);
        } else {
          query.SetData(address.row, address.column, "x");
        }
        ADD_FAILURE() << "no violation raised";
      } catch (CCFXException* e) {
        const auto* raised = dynamic_cast<standin::HostException*>(e);
        ASSERT_NE(raised, nullptr);
        EXPECT_EQ(raised->kind(), standin::HostException::Kind::kViolation);
      }
      ASSERT_EQ(monitor.violations().size(), 1U);
      EXPECT_EQ(monitor.violations()[0], expected);
      EXPECT_EQ(query.rows(), before);
    }
  }
  // The cells at the edges themselves are in range.
  standin::CallMonitor monitor;
  standin::MemoryQuery query(monitor, {"A", "B", "C"}, {{"a", "b", "c"}, {"d", "e", "f"}});
  EXPECT_EQ(std::string(query.GetData(2, 3)), "f");
  query.SetData(1, 1, "z");
  EXPECT_EQ(query.rows()[0][0], "z");
  EXPECT_TRUE(monitor.violations().empty());
}

}  // namespace
