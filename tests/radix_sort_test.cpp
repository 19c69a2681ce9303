// The in-place radix sort orders entries by key whatever bytes their keys share, and keeps every
// entry: a deal that skips a shared stretch of bytes must start again at the first byte that
// differs, wherever it lies.

#include "sort/radix_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using tindral::kTopByteShift;
using tindral::RankEntry;
using tindral::SortByKey;

namespace {

struct KeyCase {
  std::string name;
  // Keys are `shared | (random & varying)`: the bits of `varying` differ from entry to entry.
  std::uint64_t shared;
  std::uint64_t varying;
};

const KeyCase kKeyCases[] = {
    {"every byte varies", 0, ~std::uint64_t{0}},
    {"only the lowest byte varies", 0x68747470733a2f00, 0xFF},
    {"only the top byte varies", 0x0000002f2f737074, 0xFF00000000000000},
    {"the top and a middle byte vary, the bytes between shared", 0x0011223300556677,
     0xFF000000FF000000},
    {"one bit in the third byte", 0x7777777777777777, 0x0000000000040000},
    {"all keys equal", 0x1234567890ABCDEF, 0},
};

// Few values so that many keys tie, and many so that most differ.
const std::uint64_t kValueCounts[] = {3, 1u << 30};

TEST(RadixSort, OrdersByKeyAndKeepsEveryEntry) {
  std::mt19937_64 random(5);
  for (const KeyCase& keys : kKeyCases) {
    for (const std::uint64_t values : kValueCounts) {
      // Below the radix sort's threshold, just above it, and large enough to recurse.
      for (const std::size_t size : {2u, 63u, 64u, 65u, 300u, 5000u}) {
        SCOPED_TRACE(keys.name + ", " + std::to_string(values) + " values, " +
                     std::to_string(size) + " entries");
        std::vector<std::uint64_t> pool(std::min<std::uint64_t>(values, size));
        for (std::uint64_t& key : pool) key = keys.shared ^ (random() & keys.varying);
        std::vector<RankEntry> entries(size);
        for (std::size_t i = 0; i < size; ++i) {
          entries[i] = {pool[random() % pool.size()], static_cast<std::uint32_t>(i)};
        }
        std::vector<RankEntry> expected = entries;
        SortByKey(entries.data(), entries.data() + size, kTopByteShift);

        ASSERT_TRUE(
            std::is_sorted(entries.begin(), entries.end(),
                           [](const RankEntry& a, const RankEntry& b) { return a.key < b.key; }));
        // The same entries, each once: sorted by index they match the input.
        const auto byIndex = [](const RankEntry& a, const RankEntry& b) {
          return a.index < b.index;
        };
        std::sort(entries.begin(), entries.end(), byIndex);
        for (std::size_t i = 0; i < size; ++i) {
          ASSERT_EQ(entries[i].index, expected[i].index);
          // Copied out: the entries are packed, so their keys may not be bound by reference.
          const std::uint64_t key = entries[i].key;
          const std::uint64_t expectedKey = expected[i].key;
          ASSERT_EQ(key, expectedKey);
        }
      }
    }
  }
}

}  // namespace
