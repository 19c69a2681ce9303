#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sort/text_arena.h"

namespace tindral {

// Finds a long key text that was kept before, so that a column whose texts repeat (a handful of
// departments, a few hundred cities, the days of some years) keeps one copy of each instead of
// one per cell. Equal copies then share their cache lines and pages: the moves, which hand each
// row's key to the server from its copy in an order that jumps across the whole column, find the
// few copies of such a column near instead of one more copy at a random place per row.
//
// A table of recently kept texts, one slot per hash of a text's length and of its first and last
// eight bytes; a slot holds the last text kept with its hash, and a lookup compares the whole
// text before it shares a copy, so that texts alike in those bytes alone are kept apart. Only
// texts with exactly the same bytes share a copy, never texts that differ in case: the moves
// write a cell's own bytes back. The table is claimed at the first text and given up for good
// when the first texts through it repeat too seldom to pay for its lookups, as in a column of
// e-mail addresses.
class RepeatedTexts {
 public:
  // A slot takes 16 bytes, and there is one for every kCellsPerSlot cells at most, up to
  // 2^kMostSlotBits (256 KiB, enough for each day of forty years). So the table takes a byte a
  // cell at most: less than one text in kWorthItOneIn found kept saves (a long text's copy takes
  // nine bytes or more), and less than the scratch that ranking claims once the table is gone,
  // so that it does not raise a sort's peak heap. A column too short for the fewest slots has no
  // table: its few texts are copied as they come.
  static constexpr std::size_t kCellsPerSlot = 16;
  static constexpr int kFewestSlotBits = 6;
  static constexpr int kMostSlotBits = 14;
  // Of the first texts, as many as the table has slots, at least this share must be found kept
  // for the table to stay.
  static constexpr std::size_t kWorthItOneIn = 8;
  // The fewest cells a column has for its texts to be looked up at all.
  static constexpr std::size_t kFewestCells = kCellsPerSlot << kFewestSlotBits;

  // For a column of `columnSize` cells, which sizes the table; nothing is claimed yet.
  explicit RepeatedTexts(std::size_t columnSize)
      : columnSize_(columnSize), givenUp_(columnSize < kFewestCells) {}

  // The kept copy of the `length` bytes at `text` (NUL-terminated, at least eight of them, the
  // first eight packed as `head`): one kept earlier with the same bytes, or one kept now in
  // `arena`. Throws std::bad_alloc when the table or a copy cannot be had.
  const char* Keep(const char* text, std::size_t length, std::uint64_t head, TextArena& arena);

  // Releases the table once no more texts will be kept; the copies stay in the arena.
  void Release();

  // The heap the table holds now.
  std::size_t tableBytes() const { return slots_.capacity() * sizeof(Slot); }

 private:
  struct Slot {
    const char* text = nullptr;
    std::uint32_t length = 0;
    std::uint32_t check = 0;  // the hash's low bits; the slot comes from its high bits
  };
  static_assert(sizeof(Slot) <= 16, "the sizes above count 16 bytes a slot");

  void Claim();

  std::size_t columnSize_;
  std::vector<Slot> slots_;
  int slotBits_ = 0;
  std::size_t looked_ = 0;  // texts looked up so far, until the table has shown its worth
  std::size_t found_ = 0;   // of those, texts found kept
  bool givenUp_;            // for good: no table, and none to be claimed
};

}  // namespace tindral
