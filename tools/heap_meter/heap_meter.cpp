/*
 * Replaces the global new and delete operators to count the bytes held and their highest total.
 * Claim adds each counted request and raises the peak, Release subtracts what the block's header
 * recorded, and Reset sets the baseline that PeakSinceReset subtracts.
 */
#include "tools/heap_meter/heap_meter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};
std::size_t baseline = 0;
std::atomic<bool (*)()> excludedNow{nullptr};

// Each block carries the size it was counted with in front (0 for a block claimed while
// excluded), so that delete knows what it releases.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Claim(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  bool (*const excluded)() = excludedNow.load(std::memory_order_relaxed);
  if (excluded != nullptr && excluded()) {
    *static_cast<std::size_t*>(block) = 0;
    return static_cast<char*>(block) + kHeader;
  }
  *static_cast<std::size_t*>(block) = size;
  // fetch_add returns the total before the addition, so size is added again: 100 held and 20
  // claimed give 120.
  const std::size_t now = held.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once this total is stored or another thread's
  // is at least as high.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void Release(void* pointer) {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  held.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Claim(size); }
void* operator new[](std::size_t size) { return Claim(size); }
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Release(pointer); }

namespace heap_meter {

// Blocks already held are left out of the later figure: with 500 held now, a peak of 800 is
// reported as 300.
void Reset() {
  baseline = held.load();
  peak.store(baseline);
}

std::size_t PeakSinceReset() { return peak.load() - baseline; }

void ExcludeWhile(bool (*excluded)()) { excludedNow.store(excluded); }

}  // namespace heap_meter
