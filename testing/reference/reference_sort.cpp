#include "testing/reference/reference_sort.h"

#include <cstddef>

#include "testing/reference/swap_rows.h"
#include "testing/reference/text_copy.h"

using tindral::SecondKey;
using tindral::SortKey;

namespace tindral_test {

int ReferenceCompare(const char* a, const char* b) {
  for (std::size_t k = 0;; ++k) {
    unsigned int x = static_cast<unsigned char>(a[k]);
    unsigned int y = static_cast<unsigned char>(b[k]);
    if (x >= 0x41 && x <= 0x5A) x += 0x20;
    if (y >= 0x41 && y <= 0x5A) y += 0x20;
    if (x < y) return -1;
    if (x > y) return 1;
    if (x == 0) return 0;  // both texts end here
  }
}

namespace {

constexpr int kMaxKeys = 2;

// Signed comparison of one row with the pivot over the first keyCount keys: negative when the
// row belongs before the pivot, positive after, 0 on a tie. A later key's cell is read only when
// every earlier key ties.
int CompareWithPivot(CCFXQuery* query, int row, const char* const pivot[], const SortKey keys[],
                     int keyCount) {
  for (int k = 0; k < keyCount; ++k) {
    const int result =
        keys[k].direction * ReferenceCompare(query->GetData(row, keys[k].column), pivot[k]);
    if (result != 0) return result;
  }
  return 0;
}

// The partition sort of rows [first, last], shared by the one-key and two-key variants.
void PartitionSort(CCFXQuery* query, int first, int last, const SortKey keys[], int keyCount,
                   int columnCount) {
  while (first < last) {
    int i = first;
    int j = last;
    {
      // The pivot is a copy of row `first`'s key texts, fixed for the whole partition even after
      // that row has been exchanged.
      TextCopy pivotFirst = CopyText(query->GetData(first, keys[0].column));
      TextCopy pivotSecond =
          keyCount > 1 ? CopyText(query->GetData(first, keys[1].column)) : NoText();
      const char* const pivot[kMaxKeys] = {pivotFirst.get(), pivotSecond.get()};
      while (i <= j) {
        // The scans are asymmetric: the downward one stops at first, the upward one at last.
        while (j > first && CompareWithPivot(query, j, pivot, keys, keyCount) > 0) --j;
        while (i < last && CompareWithPivot(query, i, pivot, keys, keyCount) < 0) ++i;
        if (i < j) {
          SwapRows(query, i, j, columnCount);
          ++i;
          --j;
        } else if (i == j) {
          ++i;
          --j;
        }
      }
    }
    // The two sides [first, j] and [i, last] do not overlap, so their order does not change the
    // result. The shorter side is sorted by a nested call and the longer one stays in this frame,
    // so nesting is at most log2(n) deep even on ordered or reversed rows.
    if (last - i < j - first) {
      PartitionSort(query, i, last, keys, keyCount, columnCount);
      last = j;
    } else {
      PartitionSort(query, first, j, keys, keyCount, columnCount);
      first = i;
    }
  }
}

}  // namespace

void ReferenceSortRows(CCFXQuery* query, SortKey firstKey, const SecondKey& secondKey,
                       int columnCount) {
  const int rowCount = query->GetRowCount();
  const SortKey keys[] = {firstKey, secondKey.value_or(firstKey)};
  PartitionSort(query, 1, rowCount, keys, secondKey ? 2 : 1, columnCount);
}

}  // namespace tindral_test
