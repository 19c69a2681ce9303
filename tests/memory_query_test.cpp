// The stand-in host refuses every cell address outside the query as a contract violation, the
// way a tag that writes one row past the end must be caught, and names the address it refused.

#include "host/memory_query.h"

#include <gtest/gtest.h>

#include <string>

#include "host/call_monitor.h"
#include "host/host_exception.h"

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

namespace {

// The host keeps one copy of a text that a tag moves from cell to cell, as a server's table
// would, and gives back the room of texts a tag overwrites with its own: memory stays a small
// multiple of the query's whatever the tag does.
TEST(MemoryQuery, MovedTextsAreSharedAndOverwrittenOnesGiveTheirRoomBack) {
  standin::CallMonitor monitor;
  std::vector<standin::MemoryQuery::Row> rows;
  for (int r = 0; r < 2000; ++r)
    rows.push_back({"row " + std::to_string(r) + std::string(60, '.')});
  standin::MemoryQuery query(monitor, {"A"}, rows);
  const std::size_t start = query.cells().storeBytes();

  // Every row moved down by one, each text passed straight from GetData to SetData.
  const std::string last = query.GetData(2000, 1);
  for (int r = 2000; r > 1; --r) query.SetData(r, 1, query.GetData(r - 1, 1));
  query.SetData(1, 1, last.c_str());
  EXPECT_LE(query.cells().storeBytes(), start + (start >> 4));
  EXPECT_EQ(query.rows()[0][0], rows[1999][0]);
  EXPECT_EQ(query.rows()[1999][0], rows[1998][0]);

  // A tag that writes every cell a hundred times from its own copies.
  for (int round = 0; round < 100; ++round) {
    for (int r = 1; r <= 2000; ++r) {
      const std::string text = std::to_string(round) + " " + std::string(70, 'x');
      query.SetData(r, 1, text.c_str());
    }
  }
  // Kept, the overwritten texts would claim a hundred times the start; room is given back once
  // they outweigh the live texts twice over, with a block or two of slack.
  EXPECT_LE(query.cells().storeBytes(), 4 * start + (std::size_t{2} << 20));
  EXPECT_GT(100 * start, 4 * start + (std::size_t{2} << 20));
  EXPECT_EQ(query.rows()[5][0], "99 " + std::string(70, 'x'));
  EXPECT_TRUE(monitor.violations().empty());
}

// A tag that writes into the copy GetData lent it and passes that back has its own text stored,
// not the cell it read.
TEST(MemoryQuery, ALentCopyChangedByTheTagIsNotShared) {
  standin::CallMonitor monitor;
  standin::MemoryQuery query(monitor, {"A"}, {{"first text here"}, {"second text"}});
  char* lent = const_cast<char*>(query.GetData(1, 1));
  lent[0] = 'F';
  query.SetData(2, 1, lent);
  EXPECT_EQ(query.rows(),
            (std::vector<standin::MemoryQuery::Row>{{"first text here"}, {"First text here"}}));
}

}  // namespace
