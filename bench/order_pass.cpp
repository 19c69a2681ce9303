/*
 * Tests in one pass over the rows whether they already stand in the wanted order or in its
 * reverse. Each key text is copied into block storage as it is read, and neighbouring copies are
 * compared until both possibilities are ruled out.
 */
#include "bench/order_pass.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "testing/reference/reference_sort.h"

namespace bench_yardsticks {

namespace {

// Copies in blocks of 64 KiB, each taken fresh from the heap.
class Copies {
 public:
  const char* Keep(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    if (size > room_) {
      room_ = size > kBlock ? size : kBlock;
      // Growing the vector moves only the owning pointers, so texts returned earlier stay where
      // they are until Copies is destroyed.
      blocks_.emplace_back(new char[room_]);
      free_ = blocks_.back().get();
    }
    char* copy = free_;
    std::memcpy(copy, text, size);
    free_ += size;
    room_ -= size;
    return copy;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{64} * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t room_ = 0;
  char* free_ = nullptr;
};

}  // namespace

RowsStand OrderPass(CCFXQuery* query, bool twoKeys, int first, int second) {
  const int rows = query->GetRowCount();
  const auto count = static_cast<std::size_t>(rows > 0 ? rows : 0);
  Copies copies;
  std::vector<const char*> firsts(count);
  std::vector<const char*> seconds(twoKeys ? count : 0, nullptr);
  const auto secondOf = [&](std::size_t k) {
    // A null entry means not read yet, so a row tying with both neighbours is still read once.
    if (seconds[k] == nullptr) seconds[k] = copies.Keep(query->GetData(static_cast<int>(k) + 1, 2));
    return seconds[k];
  };
  // Ties stop neither: rows in order with ties are in order, and a sort must compare them all
  // to know it.
  bool rising = true;
  bool falling = true;
  for (std::size_t k = 0; k < count; ++k) {
    firsts[k] = copies.Keep(query->GetData(static_cast<int>(k) + 1, 1));
    // After both orders fail, first keys are still read and copied; only comparing ends.
    if (k == 0 || (!rising && !falling)) continue;
    int sign = first * tindral_test::ReferenceCompare(firsts[k - 1], firsts[k]);
    if (sign == 0 && twoKeys) {
      const char* before = secondOf(k - 1);
      sign = second * tindral_test::ReferenceCompare(before, secondOf(k));
    }
    rising = rising && sign <= 0;
    falling = falling && sign >= 0;
  }
  // Tested first, so all-tied, single-row and empty queries count as in order.
  if (rising) return RowsStand::kInOrder;
  return falling ? RowsStand::kReversed : RowsStand::kNeither;
}

}  // namespace bench_yardsticks
