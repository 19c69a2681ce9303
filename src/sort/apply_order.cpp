#include "sort/apply_order.h"

#include <cstddef>

#include "sort/swap_rows.h"
#include "sort/text_copy.h"

namespace {

void Prefetch(const int* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

}  // namespace

void ApplyOrder(CCFXQuery* query, int first, const std::vector<int>& order, int columnCount) {
  const std::size_t count = order.size();
  std::vector<bool> placed(count, false);
  std::vector<TextCopy> cellCopies;
  cellCopies.reserve(2 * static_cast<std::size_t>(columnCount));

  // A cycle p0 -> p1 = order[p0] -> p2 = order[p1] ... -> p0 takes one exchange per step but the
  // last: exchanging p(k) with p(k+1) brings p(k) its final row and carries p0's row on, until
  // the last position of the cycle receives it. Each exchange shares a row with the one before,
  // which the server has just touched.
  for (std::size_t start = 0; start < count; ++start) {
    if (placed[start]) continue;
    placed[start] = true;
    auto here = static_cast<int>(start);
    for (int next = order[start]; next != static_cast<int>(start);) {
      // The next step's position is a random read; asking for it now overlaps its wait with
      // the exchange.
      Prefetch(&order[static_cast<std::size_t>(next)]);
      const int a = here < next ? here : next;
      const int b = here < next ? next : here;
      SwapRows(query, first + a, first + b, columnCount, cellCopies);
      placed[static_cast<std::size_t>(next)] = true;
      here = next;
      next = order[static_cast<std::size_t>(next)];
    }
  }
}
