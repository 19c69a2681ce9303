// The chunked and the masked partitions, each alone, against the literal steps of one partition:
// the same exchanges in the same order, and the scans crossing where the steps' cross. Where the
// chunks hand over on a chunk without a stop, what they did is the start of the literal steps,
// and the steps taken on from where they stand finish it.

#include "sort/chunked_partitions.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace {

using Exchanges = std::vector<std::pair<int, int>>;

// One partition's literal steps over ranks [first, last] from scans standing at i and j,
// around `pivot`; exchanges the ranks and records each exchange.
void LiteralSteps(std::vector<int>& rank, int first, int last, int pivot, int& i, int& j,
                  Exchanges& made) {
  while (i <= j) {
    while (j > first && rank[j] > pivot) --j;
    while (i < last && rank[i] < pivot) ++i;
    if (i < j) {
      std::swap(rank[i], rank[j]);
      made.emplace_back(i, j);
      ++i;
      --j;
    } else if (i == j) {
      ++i;
      --j;
    }
  }
}

struct Result {
  std::vector<int> ranks;
  Exchanges made;
  int i = 0;
  int j = 0;
};

Result Literal(std::vector<int> rank, int first, int last) {
  Result result;
  result.i = first;
  result.j = last;
  LiteralSteps(rank, first, last, rank[first], result.i, result.j, result.made);
  result.ranks = std::move(rank);
  return result;
}

// Ranks of `length` from `values` values, before and after the range, so that a scan that
// strayed out of it would show.
std::vector<int> RandomRanks(std::mt19937& random, int length, int values) {
  std::vector<int> ranks(static_cast<std::size_t>(length) + 6);
  for (int& rank : ranks) rank = static_cast<int>(random() % static_cast<unsigned>(values));
  return ranks;
}

TEST(ChunkedPartitions, ListedChunksMakeTheLiteralExchanges) {
  std::mt19937 random(20270103);
  for (int round = 0; round < 3000; ++round) {
    const int length = 2 + static_cast<int>(random() % 300);
    const int values = 1 + static_cast<int>(random() % 12);
    const int chunk = std::vector<int>{1, 2, 5, 16, 128}[random() % 5];
    const bool handOver = random() % 2 == 0;
    const std::vector<int> ranks = RandomRanks(random, length, values);
    const int first = 3;
    const int last = first + length - 1;
    SCOPED_TRACE(testing::Message() << "round " << round << ", length " << length << ", chunk "
                                    << chunk << (handOver ? ", handing over" : ""));
    const Result literal = Literal(ranks, first, last);
    Result chunked;
    chunked.ranks = ranks;
    const bool crossed = tindral::PartitionInChunks(
        chunked.ranks.data(), first, last, ranks[first], chunk, handOver,
        [&](int a, int b) {
          std::swap(chunked.ranks[a], chunked.ranks[b]);
          chunked.made.emplace_back(a, b);
        },
        chunked.i, chunked.j);
    if (!handOver) {
      ASSERT_TRUE(crossed);
    }
    if (!crossed) {
      // Handed over: the steps go on from where the chunks left the scans.
      LiteralSteps(chunked.ranks, first, last, ranks[first], chunked.i, chunked.j, chunked.made);
    }
    ASSERT_EQ(chunked.made, literal.made);
    ASSERT_EQ(chunked.i, literal.i);
    ASSERT_EQ(chunked.j, literal.j);
    ASSERT_EQ(chunked.ranks, literal.ranks);
  }
}

TEST(ChunkedPartitions, MasksMakeTheLiteralExchanges) {
  std::mt19937 random(20270104);
  for (int round = 0; round < 3000; ++round) {
    const int length = 2 + static_cast<int>(random() % (tindral::kMaxMaskLength - 1));
    const int values = 1 + static_cast<int>(random() % 12);
    const std::vector<int> ranks = RandomRanks(random, length, values);
    const int first = 3;
    const int last = first + length - 1;
    SCOPED_TRACE(testing::Message() << "round " << round << ", length " << length);
    const Result literal = Literal(ranks, first, last);
    Result masked;
    masked.ranks = ranks;
    tindral::PartitionByMasks(
        masked.ranks.data(), first, last, ranks[first],
        [&](int a, int b) {
          std::swap(masked.ranks[a], masked.ranks[b]);
          masked.made.emplace_back(a, b);
        },
        masked.i, masked.j);
    ASSERT_EQ(masked.made, literal.made);
    ASSERT_EQ(masked.i, literal.i);
    ASSERT_EQ(masked.j, literal.j);
    ASSERT_EQ(masked.ranks, literal.ranks);
  }
}

}  // namespace
