#include "sort/sort_rows.h"

#include <utility>
#include <vector>

#include "sort/apply_order.h"
#include "sort/partition_plan.h"
#include "sort/rank_rows.h"
#include "sort/tiny_range.h"

namespace tindral {

namespace {

// Every comparison of the partition sort depends only on where a row's keys stand against the
// pivot's, so the steps run on ranks in memory and only their result reaches the server.
void SortRange(CCFXQuery* query, int first, int last, SortKey firstKey, SecondKey secondKey,
               int columnCount) {
  if (first >= last) return;
  // A second key on the first key's column decides nothing, and would read its cells again.
  if (secondKey && secondKey->column == firstKey.column) secondKey.reset();
  // A few rows are sorted on copies in the call's own stack: no heap block for them.
  if (last - first < kTinyRange) {
    SortTinyRange(query, first, last, firstKey, secondKey, columnCount);
    return;
  }
  KeyCells keys(static_cast<std::size_t>(last - first) + 1, firstKey, secondKey);
  std::optional<std::vector<int>> ranks = RankRows(query, first, last, firstKey, secondKey, keys);
  if (!ranks) return;  // already in order, keys all distinct: nothing moves
  std::vector<int> order = PlanPartitionOrder(std::move(*ranks));
  ApplyOrder(query, first, order, keys, columnCount);
}

// Sorts rows [first, last] by one key. Reads nothing when first >= last.
void SortRowsByOneKey(CCFXQuery* query, int first, int last, SortKey key, int columnCount) {
  SortRange(query, first, last, key, std::nullopt, columnCount);
}

// The same over rows [first, last] by two keys.
void SortRowsByTwoKeys(CCFXQuery* query, int first, int last, SortKey firstKey, SortKey secondKey,
                       int columnCount) {
  SortRange(query, first, last, firstKey, secondKey, columnCount);
}

}  // namespace

void SortRows(CCFXQuery* query, SortKey firstKey, const SecondKey& secondKey, int columnCount) {
  const int rowCount = query->GetRowCount();
  if (secondKey) {
    SortRowsByTwoKeys(query, 1, rowCount, firstKey, *secondKey, columnCount);
  } else {
    SortRowsByOneKey(query, 1, rowCount, firstKey, columnCount);
  }
}

}  // namespace tindral
