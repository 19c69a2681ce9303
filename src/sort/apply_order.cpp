#include "sort/apply_order.h"

#include <cstddef>
#include <numeric>

#include "sort/swap_rows.h"
#include "sort/text_copy.h"

void ApplyOrder(CCFXQuery* query, int first, const std::vector<int>& order, int columnCount) {
  const std::size_t count = order.size();
  // holder[p]: the position whose row stands at p now; place[q]: where the row from q stands.
  std::vector<int> holder(count);
  std::vector<int> place(count);
  std::iota(holder.begin(), holder.end(), 0);
  std::iota(place.begin(), place.end(), 0);
  std::vector<TextCopy> cellCopies;
  cellCopies.reserve(2 * static_cast<std::size_t>(columnCount));

  for (std::size_t p = 0; p < count; ++p) {
    const int wanted = order[p];
    if (holder[p] == wanted) continue;
    // Every position before p already holds its final row, so the wanted row stands after p.
    const int q = place[static_cast<std::size_t>(wanted)];
    SwapRows(query, first + static_cast<int>(p), first + q, columnCount, cellCopies);
    const int displaced = holder[p];
    holder[static_cast<std::size_t>(q)] = displaced;
    place[static_cast<std::size_t>(displaced)] = q;
    holder[p] = wanted;
    place[static_cast<std::size_t>(wanted)] = static_cast<int>(p);
  }
}
