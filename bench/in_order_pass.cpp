#include "bench/in_order_pass.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "testing/reference/reference_sort.h"

namespace bench_yardsticks {
bool InOrderPass(CCFXQuery* query, int column, int direction) {
  const int rows = query->GetRowCount();
  // The copies in blocks of 64 KiB, each taken fresh from the heap, and where each starts.
  constexpr std::size_t kBlock = std::size_t{64} * 1024;
  std::vector<std::unique_ptr<char[]>> blocks;
  std::vector<const char*> copies(static_cast<std::size_t>(rows > 0 ? rows : 0));
  std::size_t room = 0;
  char* free = nullptr;
  bool inOrder = true;
  for (int r = 1; r <= rows; ++r) {
    const char* text = query->GetData(r, column);
    const std::size_t size = std::strlen(text) + 1;
    if (size > room) {
      room = size > kBlock ? size : kBlock;
      blocks.emplace_back(new char[room]);
      free = blocks.back().get();
    }
    std::memcpy(free, text, size);
    copies[static_cast<std::size_t>(r - 1)] = free;
    free += size;
    room -= size;
    if (r > 1 && inOrder) {
      const char* before = copies[static_cast<std::size_t>(r - 2)];
      const char* mine = copies[static_cast<std::size_t>(r - 1)];
      // Ties do not stop it: rows in order with ties are in order, and a sort must compare them
      // all to know it.
      inOrder = direction * tindral_test::ReferenceCompare(before, mine) <= 0;
    }
  }
  return inOrder;
}

}  // namespace bench_yardsticks
