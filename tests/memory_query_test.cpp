// The stand-in host refuses every cell address outside the query as a contract violation, the
// way a tag that writes one row past the end must be caught, and names the address it refused.

#include "host/memory_query.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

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

// Holds the first call it is asked about until `release` is set, so that a test can make a
// second thread call while the first is inside the host.
struct HoldFirstCall : standin::FaultSource {
  std::atomic<bool>* inside;
  std::atomic<bool>* release;
  standin::Strike StrikeAt(standin::HostOperation, long long number, long long) const override {
    if (number == 1) {
      *inside = true;
      while (!*release) std::this_thread::yield();
    }
    return {};
  }
};

struct OverlapSeen : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void ThrowOverlap(const char* what) { throw OverlapSeen(what); }

// What a call from a second thread sees while the first thread's GetData is held inside the
// host: on the same request the overlap handler, with both operations named; on another
// request's objects nothing.
std::string CallWhileAnotherIsInside(bool sameRequest) {
  standin::SetOverlapHandler(ThrowOverlap);
  standin::CallMonitor monitor;
  standin::CallMonitor otherMonitor;
  standin::MemoryQuery query(monitor, {"A"}, {{"a"}, {"b"}});
  standin::MemoryQuery other(otherMonitor, {"A"}, {{"a"}, {"b"}});
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  HoldFirstCall hold;
  hold.inside = &inside;
  hold.release = &release;
  monitor.SetFaultSource(&hold);
  std::thread first([&] { query.GetData(1, 1); });
  while (!inside) std::this_thread::yield();
  std::string seen = "nothing";
  try {
    (sameRequest ? query : other).SetData(2, 1, "x");
  } catch (const OverlapSeen& e) {
    seen = e.what();
  }
  release = true;
  first.join();
  standin::SetOverlapHandler(nullptr);
  return seen;
}

TEST(MemoryQuery, TwoThreadsInsideOneRequestAtOnceAreTold) {
  EXPECT_EQ(CallWhileAnotherIsInside(true),
            "two threads called the server at once (SetData while GetData ran)");
  EXPECT_EQ(CallWhileAnotherIsInside(false), "nothing");
}

// A tag that hands its work to another thread and waits is served as the calling thread is:
// calls one after another from any number of threads are no overlap.
TEST(MemoryQuery, CallsFromThreadsInTurnAreServed) {
  standin::SetOverlapHandler(ThrowOverlap);
  standin::CallMonitor monitor;
  standin::MemoryQuery query(monitor, {"A"}, {{"a"}, {"b"}});
  for (int row = 1; row <= 2; ++row) {
    std::thread worker([&] { query.SetData(row, 1, "w"); });
    worker.join();
  }
  EXPECT_EQ(query.rows(), (std::vector<standin::MemoryQuery::Row>{{"w"}, {"w"}}));
  EXPECT_TRUE(monitor.violations().empty());
  standin::SetOverlapHandler(nullptr);
}

// Texts are lent from two buffers in turn, which grow only for a longer text: no block is
// claimed per call, and each copy holds its own cell's text.
TEST(MemoryQuery, LendsTextsFromTwoBuffersInTurn) {
  standin::CallMonitor monitor;
  standin::MemoryQuery query(monitor, {"A"}, {{"first"}, {"second"}, {"third"}, {"4th"}});
  const char* first = query.GetData(1, 1);
  EXPECT_STREQ(first, "first");
  const char* second = query.GetData(2, 1);
  EXPECT_STREQ(second, "second");
  EXPECT_NE(second, first);
  const char* third = query.GetData(3, 1);
  EXPECT_STREQ(third, "third");
  EXPECT_EQ(third, first);
  EXPECT_EQ(query.GetData(4, 1), second);
  EXPECT_STREQ(second, "4th");
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMORY_QUERY_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MEMORY_QUERY_TEST_ASAN 1
#endif

// A tag that keeps a lent text past the next call reads memory that AddressSanitizer has been
// told is gone: the read is caught, after another GetData and after any other call alike.
TEST(MemoryQueryDeathTest, ALentTextKeptPastTheNextCallIsCaught) {
#if defined(MEMORY_QUERY_TEST_ASAN)
  for (const bool nextIsRead : {true, false}) {
    SCOPED_TRACE(nextIsRead ? "then GetData" : "then GetRowCount");
    EXPECT_DEATH(
        {
          standin::CallMonitor monitor;
          standin::MemoryQuery query(monitor, {"A"}, {{"kept too long"}, {"next"}});
          const char* lent = query.GetData(1, 1);
          if (nextIsRead) {
            query.GetData(2, 1);
          } else {
            query.GetRowCount();
          }
          volatile char byte = lent[0];
          (void)byte;
        },
        "use-after-poison");
  }
#else
  GTEST_SKIP() << "only AddressSanitizer sees a read of a lent text past the next call";
#endif
}

}  // namespace
