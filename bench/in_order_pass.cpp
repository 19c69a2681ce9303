#include "bench/in_order_pass.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace bench_yardsticks {
namespace {

int Folded(const char* a, const char* b) {
  for (;; ++a, ++b) {
    auto x = static_cast<unsigned char>(*a);
    auto y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

}  // namespace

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
      inOrder = direction * Folded(copies[static_cast<std::size_t>(r - 2)],
                                   copies[static_cast<std::size_t>(r - 1)]) <
                0;
    }
  }
  return inOrder;
}

}  // namespace bench_yardsticks
