#include "sort/sort_rows.h"

#include <utility>
#include <vector>

#include "sort/apply_order.h"
#include "sort/partition_plan.h"
#include "sort/rank_rows.h"
#include "sort/tiny_range.h"

namespace {

// Every comparison of the partition sort depends only on where a row's keys stand against the
// pivot's, so the steps run on ranks in memory and only their result reaches the server.
void SortRange(CCFXQuery* query, int first, int last, SortKey firstKey, const SortKey* secondKey,
               int columnCount) {
  if (first >= last) return;
  // A second key on the first key's column decides nothing, and would read its cells again.
  if (secondKey != nullptr && secondKey->column == firstKey.column) secondKey = nullptr;
  // A few rows are sorted on copies in the call's own stack: no heap block for them.
  if (last - first < kTinyRange) {
    SortTinyRange(query, first, last, firstKey, secondKey, columnCount);
    return;
  }
  KeyCells keys(static_cast<std::size_t>(last - first) + 1, firstKey.column,
                secondKey != nullptr ? secondKey->column : kNoColumn);
  std::vector<int> order =
      PlanPartitionOrder(RankRows(query, first, last, firstKey, secondKey, keys));
  ApplyOrder(query, first, order, keys, columnCount);
}

}  // namespace

void SortRowsByOneKey(CCFXQuery* query, int first, int last, SortKey key, int columnCount) {
  SortRange(query, first, last, key, nullptr, columnCount);
}

void SortRowsByTwoKeys(CCFXQuery* query, int first, int last, SortKey firstKey, SortKey secondKey,
                       int columnCount) {
  SortRange(query, first, last, firstKey, &secondKey, columnCount);
}

void SortRows(CCFXQuery* query, SortKey firstKey, SortKey secondKey, int columnCount) {
  const int rowCount = query->GetRowCount();
  if (secondKey.column == kNoColumn) {
    SortRowsByOneKey(query, 1, rowCount, firstKey, columnCount);
  } else {
    SortRowsByTwoKeys(query, 1, rowCount, firstKey, secondKey, columnCount);
  }
}
