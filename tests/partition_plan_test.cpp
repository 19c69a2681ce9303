// The planner gives, position for position, the order that the literal partition sort gives on
// rows whose keys compare as the ranks do, whichever way its scans are tuned.

#include "sort/partition_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/memory_query.h"
#include "testing/key_patterns/key_patterns.h"
#include "testing/reference/reference_sort.h"
#include "testing/tag_call/tag_call.h"

using tindral::kAscending;
using tindral::PlanPartitionOrder;
using tindral::PlanTuning;

namespace tindral_test {
namespace {

// Runs the literal sort on a query of (position, rank) rows and reads back the positions.
std::vector<int> ReferenceOrder(const std::vector<int>& ranks) {
  standin::CallMonitor monitor;
  Rows rows;
  for (std::size_t p = 0; p < ranks.size(); ++p) {
    char rank[16];
    std::snprintf(rank, sizeof rank, "%07d", ranks[p]);
    rows.push_back({std::to_string(p), rank});
  }
  standin::MemoryQuery query(monitor, {"POSITION", "RANK"}, std::move(rows),
                             standin::TextLending::kStored);
  tindral_test::ReferenceSortRows(&query, {2, kAscending}, std::nullopt, 2);
  std::vector<int> order;
  for (const auto& row : query.rows()) order.push_back(std::stoi(row[0]));
  return order;
}

// The shipped tuning with some fields changed, each named, since C++17 has no designated
// initialisers: linearScanLimit, treeMinLength, staleScanDivisor, chunkLength, maskLength.
struct Shipped {
  Shipped& Linear(int value) { return Set(tuning.linearScanLimit, value); }
  Shipped& TreeMin(int value) { return Set(tuning.treeMinLength, value); }
  Shipped& Stale(int value) { return Set(tuning.staleScanDivisor, value); }
  Shipped& Chunk(int value) { return Set(tuning.chunkLength, value); }
  Shipped& Mask(int value) { return Set(tuning.maskLength, value); }

  PlanTuning tuning;

 private:
  Shipped& Set(int& field, int value) {
    field = value;
    return *this;
  }
};

struct Tuning {
  const char* name;
  PlanTuning tuning;
};

// The shipped tuning; tunings that send nearly every scan to the tree on short ranges, whether
// the tree is current there or must first be rebuilt; steps alone; and chunks and masks short
// enough that their ends, and the steps that finish after a chunk without a stop, are met on
// short ranges.
const Tuning kTunings[] = {
    {"shipped", Shipped().tuning},
    {"always search", Shipped().Linear(0).TreeMin(2).Stale(1 << 30).Chunk(0).Mask(0).tuning},
    {"search after one step",
     Shipped().Linear(1).TreeMin(3).Stale(1 << 30).Chunk(0).Mask(0).tuning},
    {"search after four steps, or half the range where stale",
     Shipped().Linear(4).TreeMin(8).Stale(2).Chunk(0).Mask(0).tuning},
    {"steps only", Shipped().Chunk(0).Mask(0).tuning},
    {"chunks of one", Shipped().Chunk(1).Mask(0).tuning},
    {"chunks of two, masks up to 5", Shipped().Chunk(2).Mask(5).tuning},
    {"chunks of three, searching after one step",
     Shipped().Linear(1).TreeMin(3).Stale(1 << 30).Chunk(3).Mask(0).tuning},
    {"chunks of five, stale tree, masks up to 15",
     Shipped().Linear(4).TreeMin(16).Stale(2).Chunk(5).Mask(15).tuning},
    {"chunks of 128, searching at once",
     Shipped().Linear(0).TreeMin(2).Stale(1 << 30).Chunk(128).Mask(64).tuning},
    {"chunks of 7, masks up to 64", Shipped().Chunk(7).tuning},
};

TEST(PartitionPlan, GivesTheLiteralOrderOnEveryPattern) {
  std::mt19937 random(20261222);
  const int lengths[] = {0, 1, 2, 3, 4, 5, 7, 16, 31, 64, 127, 128, 129, 300, 1000, 2000};
  for (KeyPattern pattern : kAllKeyPatterns) {
    for (int length : lengths) {
      const std::vector<int> ranks = PatternValues(pattern, length, random);
      const std::vector<int> expected = ReferenceOrder(ranks);
      for (const Tuning& t : kTunings) {
        SCOPED_TRACE(testing::Message()
                     << KeyPatternName(pattern) << ", " << length << " positions, " << t.name);
        ASSERT_EQ(PlanPartitionOrder(ranks, t.tuning), expected);
      }
    }
  }
}

TEST(PartitionPlan, GivesTheLiteralOrderOnRandomRanks) {
  std::mt19937 random(1979);
  for (int trial = 0; trial < 1500; ++trial) {
    const int length = std::uniform_int_distribution<int>(0, trial % 10 == 0 ? 1500 : 200)(random);
    const int distinct =
        std::uniform_int_distribution<int>(1, trial % 3 == 0 ? 4 : length + 1)(random);
    std::vector<int> ranks(static_cast<std::size_t>(length));
    for (int& r : ranks) r = std::uniform_int_distribution<int>(0, distinct - 1)(random);
    const std::vector<int> expected = ReferenceOrder(ranks);
    for (const Tuning& t : kTunings) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << length << " positions, "
                                      << distinct << " values, " << t.name);
      ASSERT_EQ(PlanPartitionOrder(ranks, t.tuning), expected);
    }
  }
}

// Rows in reverse order: ranks that never rise, with runs of ties of random lengths, the
// greatest or the least rank sometimes alone and sometimes tied, and now and then one position
// out of its place. The planner searches such ranks without its tree until an exchange reaches
// them, so every way its searches meet the untouched stretch is met here.
TEST(PartitionPlan, GivesTheLiteralOrderOnFallingRanks) {
  std::mt19937 random(20261225);
  for (int trial = 0; trial < 400; ++trial) {
    const int length = std::uniform_int_distribution<int>(2, trial % 8 == 0 ? 2500 : 400)(random);
    const int longestRun = std::uniform_int_distribution<int>(1, trial % 4 == 0 ? 40 : 4)(random);
    std::vector<int> ranks;
    for (int value = length; static_cast<int>(ranks.size()) < length; --value) {
      const int run = std::uniform_int_distribution<int>(1, longestRun)(random);
      for (int k = 0; k < run && static_cast<int>(ranks.size()) < length; ++k) {
        ranks.push_back(value);
      }
    }
    if (trial % 5 == 0) {
      const auto at = std::uniform_int_distribution<std::size_t>(0, ranks.size() - 1)(random);
      ranks[at] = std::uniform_int_distribution<int>(0, length)(random);
    }
    const std::vector<int> expected = ReferenceOrder(ranks);
    for (const Tuning& t : kTunings) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << length
                                      << " positions, runs up to " << longestRun << ", " << t.name);
      ASSERT_EQ(PlanPartitionOrder(ranks, t.tuning), expected);
    }
  }
}

// Ranks in blocks, each block's ranks all below the next block's: rows in order by a first key
// whose groups come in reverse, or in no order, by a second. Each block falls, rises, ties,
// stands alone or is shuffled, with repeats inside it; some neighbouring blocks share a rank
// across their boundary, or swap one rank across it, so that they do not come apart, and some
// queries turn the blocks around (each block's ranks above the next's), which do not either.
TEST(PartitionPlan, GivesTheLiteralOrderOnRanksInBlocks) {
  std::mt19937 random(20261226);
  for (int trial = 0; trial < 600; ++trial) {
    const int length = std::uniform_int_distribution<int>(2, trial % 10 == 0 ? 3000 : 300)(random);
    const int longestBlock =
        std::uniform_int_distribution<int>(1, trial % 3 == 0 ? 400 : 30)(random);
    std::vector<int> ranks;
    for (int base = 0; static_cast<int>(ranks.size()) < length; base += 1000) {
      const int size = std::uniform_int_distribution<int>(1, longestBlock)(random);
      const int values = std::uniform_int_distribution<int>(1, size)(random);
      std::vector<int> block(static_cast<std::size_t>(size));
      for (int& r : block) r = base + std::uniform_int_distribution<int>(0, values - 1)(random);
      switch (random() % 5) {
        case 0:
          std::sort(block.rbegin(), block.rend());
          break;
        case 1:
          std::sort(block.begin(), block.end());
          break;
        case 2:
          std::fill(block.begin(), block.end(), base);
          break;
        default:
          break;
      }
      if (!ranks.empty() && random() % 8 == 0) block.front() = ranks.back();  // a shared rank
      if (!ranks.empty() && random() % 8 == 0) std::swap(block.front(), ranks.back());
      ranks.insert(ranks.end(), block.begin(), block.end());
    }
    ranks.resize(static_cast<std::size_t>(length));
    if (trial % 4 == 3) {
      for (int& r : ranks) r = 9999999 - r;  // the reference reads ranks as 7 digits
    }
    const std::vector<int> expected = ReferenceOrder(ranks);
    for (const Tuning& t : kTunings) {
      SCOPED_TRACE(testing::Message()
                   << "trial " << trial << ", " << length << " positions, blocks up to "
                   << longestBlock << ", " << t.name);
      ASSERT_EQ(PlanPartitionOrder(ranks, t.tuning), expected);
    }
  }
}

// Ranks without repeats take a shortcut; a repeat or a gap found only at the last position must
// still give the literal order of the ties.
TEST(PartitionPlan, GivesTheLiteralOrderWithAndWithoutRepeats) {
  std::mt19937 random(4242);
  for (const int length : {2, 9, 130, 1000}) {
    std::vector<int> distinct(static_cast<std::size_t>(length));
    std::iota(distinct.begin(), distinct.end(), 0);
    std::shuffle(distinct.begin(), distinct.end(), random);
    std::vector<int> repeatAtEnd = distinct;
    repeatAtEnd.back() = repeatAtEnd.front();
    std::vector<int> gapAtEnd = distinct;
    gapAtEnd.back() = length;
    const std::pair<const char*, const std::vector<int>*> cases[] = {
        {"distinct", &distinct},
        {"a repeat at the end", &repeatAtEnd},
        {"a gap at the end", &gapAtEnd}};
    for (const auto& [name, ranks] : cases) {
      SCOPED_TRACE(testing::Message() << length << " positions, " << name);
      ASSERT_EQ(PlanPartitionOrder(*ranks), ReferenceOrder(*ranks));
    }
  }
}

}  // namespace
}  // namespace tindral_test
