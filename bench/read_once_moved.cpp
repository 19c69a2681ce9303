/*
 * Rearranges a query's rows in place along a given permutation, in two phases. The first copies
 * every key cell into one buffer, so the second calls GetData only for the other columns. The
 * second overwrites rows cycle by cycle, using `order` both as the map and as the record of what
 * is done.
 */
#include "bench/read_once_moved.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace bench_yardsticks {

// `order` must hold each of 0 to its size less one exactly once, since a walk ends only on
// returning to its start.
void ReadOnceAndMove(CCFXQuery* query, const std::vector<int>& keyColumns, int columnCount,
                     std::vector<int> order) {
  const auto rows = order.size();
  if (rows < 2) return;
  // Key texts one after another, each with its terminator; starts[r * keys + k] finds one.
  const std::size_t keys = keyColumns.size();
  std::string bytes;
  // Offsets, not pointers: `bytes` may reallocate as it grows.
  std::vector<std::size_t> starts(rows * keys);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t k = 0; k < keys; ++k) {
      starts[r * keys + k] = bytes.size();
      bytes += query->GetData(static_cast<int>(r) + 1, keyColumns[k]);
      bytes += '\0';
    }
  }
  // Gives `keys` for a column that is no key: with keyColumns {1, 2}, column 3 gives 2.
  const auto keyIndex = [&](int column) {
    const auto at = std::find(keyColumns.begin(), keyColumns.end(), column);
    return at == keyColumns.end() ? keys : static_cast<std::size_t>(at - keyColumns.begin());
  };
  std::vector<std::size_t> keyOf(static_cast<std::size_t>(columnCount) + 1);
  for (int c = 1; c <= columnCount; ++c) keyOf[static_cast<std::size_t>(c)] = keyIndex(c);

  std::vector<std::string> kept(static_cast<std::size_t>(columnCount) + 1);
  for (std::size_t start = 0; start < rows; ++start) {
    // Skips rows already in place and those that an earlier cycle has settled.
    if (order[start] == static_cast<int>(start)) continue;
    for (int c = 1; c <= columnCount; ++c) {
      if (keyOf[static_cast<std::size_t>(c)] == keys) {
        kept[static_cast<std::size_t>(c)] = query->GetData(static_cast<int>(start) + 1, c);
      }
    }
    auto hole = start;
    // With order {2, 0, 1}, row 0 takes row 2, row 2 takes row 1, and the loop stops with the hole
    // at 1.
    for (auto next = static_cast<std::size_t>(order[start]); next != start;) {
      // The step after this one lands anywhere: ask for its place in the order and its key
      // texts' offsets now, so that their wait overlaps this move.
      const auto after = static_cast<std::size_t>(order[next]);
      __builtin_prefetch(&order[after]);
      __builtin_prefetch(&starts[after * keys]);
      for (int c = 1; c <= columnCount; ++c) {
        const std::size_t k = keyOf[static_cast<std::size_t>(c)];
        query->SetData(static_cast<int>(hole) + 1, c,
                       k < keys ? bytes.data() + starts[next * keys + k]
                                : query->GetData(static_cast<int>(next) + 1, c));
      }
      order[hole] = static_cast<int>(hole);
      hole = next;
      next = static_cast<std::size_t>(order[next]);
    }
    // The last hole takes the starting row, whose own cells the first step overwrote.
    for (int c = 1; c <= columnCount; ++c) {
      const std::size_t k = keyOf[static_cast<std::size_t>(c)];
      query->SetData(static_cast<int>(hole) + 1, c,
                     k < keys ? bytes.data() + starts[start * keys + k]
                              : kept[static_cast<std::size_t>(c)].c_str());
    }
    order[hole] = static_cast<int>(hole);
  }
}

}  // namespace bench_yardsticks
