// Memory that cannot be had, at every point of a sort. This binary replaces the global operator
// new and is linked with the string duplication and release wrapped (-Wl,--wrap=strdup,
// --wrap=free, and --wrap=_strdup on Windows), so that the N-th allocation the tag makes, of
// either kind, can be made to fail, so that a per-cell copy by string duplication would be seen,
// and so that every block the tag claims is seen released again.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "host/call_monitor.h"
#include "sort/sort_key.h"
#include "sort/tiny_range.h"
#include "tag/tag_messages.h"
#include "testing/reference/reference_sort.h"
#include "testing/tag_call/tag_call.h"

using tindral::kAscending;
using tindral::kDescending;
using tindral::kErrorText;
using tindral::kUnexpectedError;
using tindral::SecondKey;
using tindral::SortKey;

extern "C" char* __real_strdup(const char* text);
#if defined(_WIN32)
extern "C" char* __real__strdup(const char* text);  // the Windows C runtime's own name
#endif
extern "C" void __real_free(void* block);

namespace {

enum class Allocation { kNone, kNew, kStrdup };

// Counts the allocations made while armed, and fails the one numbered failAt (from 1).
struct AllocationFault {
  bool armed = false;
  long long count = 0;
  long long failAt = 0;
  Allocation failed = Allocation::kNone;
  long long held = 0;  // blocks the tag has claimed and not yet released

  // The host's own allocations are not the tag's to survive or to release.
  bool Counting() const { return armed && !standin::InsideHostCall(); }

  bool Fails(Allocation kind) {
    if (!Counting() || ++count != failAt) return false;
    failed = kind;
    return true;
  }
  void Claimed() {
    if (Counting()) ++held;
  }
  void Released(void* block) {
    if (block != nullptr && Counting()) --held;
  }
};
AllocationFault gFault;

void* Allocate(std::size_t size) {
  if (gFault.Fails(Allocation::kNew)) throw std::bad_alloc();
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  gFault.Claimed();
  return block;
}

void Release(void* block) {
  gFault.Released(block);
  __real_free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }

namespace {

// The copies made by string duplication and not yet released, in a fixed table: free also
// releases the C runtime's own blocks (winpthreads frees what it claimed with an unwrapped
// malloc), which are not the tag's to count.
constexpr std::size_t kMaxDuplicates = 1 << 12;
void* gDuplicates[kMaxDuplicates];
std::size_t gDuplicateCount = 0;

char* Duplicate(const char* text, char* (*real)(const char*)) {
  if (gFault.Fails(Allocation::kStrdup)) return nullptr;
  char* copy = real(text);
  if (copy == nullptr) return nullptr;
  if (gDuplicateCount == kMaxDuplicates) std::abort();
  gDuplicates[gDuplicateCount++] = copy;
  gFault.Claimed();
  return copy;
}

// Releases a block that free was given: a duplicate is counted as released, as operator delete
// counts its own blocks.
void ReleaseFreed(void* block) {
  for (std::size_t i = 0; i < gDuplicateCount; ++i) {
    if (gDuplicates[i] != block) continue;
    gDuplicates[i] = gDuplicates[--gDuplicateCount];
    Release(block);
    return;
  }
  __real_free(block);
}

}  // namespace

extern "C" char* __wrap_strdup(const char* text) { return Duplicate(text, __real_strdup); }
#if defined(_WIN32)
extern "C" char* __wrap__strdup(const char* text) { return Duplicate(text, __real__strdup); }
#endif

extern "C" void __wrap_free(void* block) { ReleaseFreed(block); }

namespace tindral_test {
namespace {

using standin::HostException;
using standin::HostOperation;

// The rows that the literal partition sort leaves for these keys and attributes (COLUMN1 and
// COLUMN2 naming K1 or K2, ORDER1 and ORDER2).
Rows ReferenceRows(const std::vector<std::vector<std::string>>& keys,
                   const Attributes& attributes) {
  const auto value = [&](const char* name) -> std::string {
    for (const auto& [key, text] : attributes) {
      if (key == name) return text;
    }
    return "";
  };
  const auto column = [&](const char* name) {
    return std::stoi(value(name).substr(1)) + 1;  // after ID
  };
  const auto direction = [&](const char* name) {
    return value(name) == "DESC" ? kDescending : kAscending;
  };
  standin::CallMonitor monitor;
  standin::MemoryQuery query(monitor, KeyedColumns(2), KeyedRows(keys));
  SecondKey second;
  if (!value("COLUMN2").empty()) second = SortKey{column("COLUMN2"), direction("ORDER2")};
  tindral_test::ReferenceSortRows(&query, {column("COLUMN1"), direction("ORDER1")}, second, 4);
  return query.rows();
}

CCFXException* RunWithAllocationFailing(TagCall& call, long long failAt) {
  gFault = {true, 0, failAt, Allocation::kNone, 0};
  CCFXException* escaped = call.Run(&ProcessTagRequest);
  gFault.armed = false;
  return escaped;
}

// Ties on both keys and rows out of order, over 200 rows so that the planner's tree is built.
// First keys of eight bytes and more keep tails.
std::vector<std::vector<std::string>> Keys() {
  const char* first[] = {"q", "B", "z-longer-than-eight", "b", "Q", "a", "z", "", "A"};
  const char* second[] = {"2", "9", "1", "3", "", "5"};
  std::vector<std::vector<std::string>> keys;
  for (int r = 0; r < 200; ++r) {
    const int value = r < 150 ? 199 - r : r;  // mostly reversed, so the scans run long
    keys.push_back(
        {std::string(first[value % 9]) + std::to_string(value / 9), second[(value * 7) % 6]});
  }
  return keys;
}

// Neighbouring rows out of order, so that the order is many cycles of two, and K2, moved as a
// plain cell, longer in each pair than in the one before: the moves' buffer grows after the
// first cycles have been written.
std::vector<std::vector<std::string>> GrowingPairs() {
  std::vector<std::vector<std::string>> keys;
  for (int pair = 0; pair < 20; ++pair) {
    const std::string grows(static_cast<std::size_t>(1) << (pair / 2), 'x');
    keys.push_back({"k" + std::to_string(100 + 2 * pair + 1), grows});
    keys.push_back({"k" + std::to_string(100 + 2 * pair), grows});
  }
  return keys;
}

// Keys sharing their first 20 bytes in runs of 64 rows and more, first key and second: ranking
// deals those runs by their later bytes.
std::vector<std::vector<std::string>> LongKeyRuns() {
  std::vector<std::vector<std::string>> keys;
  for (int r = 0; r < 140; ++r) {
    const std::string stem = r % 3 == 0 ? "Invoice-2026-Europe-" : "INVOICE-2026-europe-";
    keys.push_back({stem + std::to_string((r * 37) % 70), stem + std::to_string(r % 11)});
  }
  return keys;
}

// A few rows whose keys are more than the stack's room for them.
std::vector<std::vector<std::string>> FewLongRows() {
  const std::string key(100, 'k');
  return {{key + "b", "2"}, {key + "A", "1"}, {key + "a", "3"}, {"short", "9"}};
}

// kTinyRange rows whose first keys tie in pairs, so that every second-key cell is read too,
// both keys `length` bytes long: at the longest stored length they fill the tiny path's storage
// exactly.
std::vector<std::vector<std::string>> TinyRangeOfKeysOf(std::size_t length) {
  std::vector<std::vector<std::string>> keys;
  for (int r = 0; r < tindral::kTinyRange; ++r) {
    std::string first(length, static_cast<char>('a' + (tindral::kTinyRange - 1 - r) / 2));
    std::string second(length, static_cast<char>('a' + (r * 5) % tindral::kTinyRange));
    if (r % 2 == 1) first[0] = static_cast<char>(first[0] - 'a' + 'A');  // ties in another case
    keys.push_back({first, second});
  }
  return keys;
}

TEST(MemoryFailure, AFewRowsOfShortTextsClaimNoHeapMemory) {
  struct NoHeapCase {
    const char* name;
    std::vector<std::vector<std::string>> keys;
    Attributes attributes;
    const char* formerRows;  // the order, where a case spells it out
  };
  const NoHeapCase cases[] = {
      {"six rows of short texts, two keys",
       {{"b", "2"}, {"A", "1"}, {"a", "3"}, {"c", "0"}, {"B", "9"}, {"", "5"}},
       {{"COLUMN1", "K1"}, {"COLUMN2", "K2"}},
       "6,2,3,1,5,4"},
      {"the longest range, keys one byte short of the longest stored",
       TinyRangeOfKeysOf(tindral::kTinyLongestStoredKey - 1),
       {{"COLUMN1", "K1"}, {"COLUMN2", "K2"}},
       nullptr},
      {"the longest range, both keys of the longest stored length: the storage full",
       TinyRangeOfKeysOf(tindral::kTinyLongestStoredKey),
       {{"COLUMN1", "K1"}, {"COLUMN2", "K2"}, {"ORDER2", "DESC"}},
       nullptr},
  };
  for (const NoHeapCase& c : cases) {
    SCOPED_TRACE(c.name);
    TagCall call(KeyedColumns(2), KeyedRows(c.keys), c.attributes);
    ASSERT_EQ(RunWithAllocationFailing(call, 0), nullptr);
    EXPECT_EQ(call.query.rows(), ReferenceRows(c.keys, c.attributes));
    if (c.formerRows != nullptr) {
      EXPECT_EQ(FormerRows(call.query), c.formerRows);
    }
    EXPECT_EQ(gFault.count, 0) << "allocations made";
  }
}

struct MemoryCase {
  const char* name;
  std::vector<std::vector<std::string>> (*keys)();
  Attributes attributes;
  bool growsAfterWrites;  // the moves' buffer grows once rows have been written
};

TEST(MemoryFailure, EveryAllocationFailingInTurnTakesTheUnexpectedErrorPath) {
  const MemoryCase cases[] = {
      {"mostly reversed, two keys with ties",
       Keys,
       {{"COLUMN1", "K1"}, {"COLUMN2", "K2"}, {"ORDER1", "DESC"}},
       false},
      {"pairs out of order, growing", GrowingPairs, {{"COLUMN1", "K1"}}, true},
      {"a few rows of long keys", FewLongRows, {{"COLUMN1", "K1"}, {"COLUMN2", "K2"}}, false},
      {"runs of long keys", LongKeyRuns, {{"COLUMN1", "K1"}, {"ORDER1", "DESC"}}, false},
      {"runs of long second keys", LongKeyRuns, {{"COLUMN1", "K2"}, {"COLUMN2", "K1"}}, false},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    TagCall clean(KeyedColumns(2), KeyedRows(c.keys()), c.attributes);
    ASSERT_EQ(RunWithAllocationFailing(clean, 0), nullptr);
    ASSERT_EQ(gFault.held, 0) << "blocks the tag did not release";
    const long long allocations = gFault.count;
    // The clean run's rows are the literal sort's, every cell intact: a buffer that grew
    // without keeping what it held would come back with empty or torn cells.
    ASSERT_EQ(clean.query.rows(), ReferenceRows(c.keys(), c.attributes));
    RecordProperty(std::string("AllocationPoints ") + c.name, std::to_string(allocations));
    ASSERT_GT(allocations, 0);

    long long failedBeforeWrites = 0;
    long long failedAfterWrites = 0;
    for (long long n = 1; n <= allocations; ++n) {
      SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << allocations << " fails");
      TagCall call(KeyedColumns(2), KeyedRows(c.keys()), c.attributes);
      const Rows before = call.query.rows();
      ASSERT_NE(RunWithAllocationFailing(call, n), nullptr);
      ASSERT_NE(call.Raised(), nullptr);
      EXPECT_EQ(call.Raised()->kind(), HostException::Kind::kRaised);
      EXPECT_EQ(call.Raised()->error(), kErrorText);
      EXPECT_EQ(call.Raised()->diagnostics(), kUnexpectedError);
      EXPECT_TRUE(call.request.variables().empty());
      EXPECT_TRUE(call.monitor.violations().empty());
      ExpectSameWholeRows(call, before);
      EXPECT_EQ(gFault.held, 0) << "blocks the tag did not release";
      // The tag copies texts into buffers of its own, claimed through operator new, never one
      // heap copy per cell.
      EXPECT_EQ(gFault.failed, Allocation::kNew);
      ++(call.monitor.Calls(HostOperation::kSetData) == 0 ? failedBeforeWrites : failedAfterWrites);
    }
    EXPECT_GT(failedBeforeWrites, 0);
    // A failure as the buffer grows leaves that cycle untouched and the cycles before it done.
    if (c.growsAfterWrites) {
      EXPECT_GT(failedAfterWrites, 0);
    }
  }
}

}  // namespace
}  // namespace tindral_test
