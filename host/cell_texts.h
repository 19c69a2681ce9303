#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/cell_flags.h"
#include "host/default_init_allocator.h"

namespace standin {

// Room for texts that never moves: each text is kept NUL-terminated in large blocks, so that a
// pointer to it stays valid for the store's life, however many texts follow.
class TextStore {
 public:
  // Copies `text` in and returns where its copy starts.
  const char* Append(std::string_view text);

  // The bytes the blocks hold, used or not.
  std::size_t allocated() const { return allocated_; }

  // Takes in every block of `other`, whose texts then stay where they are.
  void Adopt(TextStore&& other);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t room_ = 0;
  std::size_t allocated_ = 0;
};

// The texts of a table's cells, row after row. A text of up to 7 bytes lives in its cell's own 8
// bytes; a longer one in the store, its cell holding a pointer, so that a table of short texts
// costs 8 bytes and a bit per cell. Cells may share one stored text: a copy of a cell copies its
// 8 bytes alone.
class CellTexts {
 public:
  CellTexts() = default;
  explicit CellTexts(std::size_t width) : width_(width) {}
  CellTexts(CellTexts&&) noexcept = default;
  CellTexts& operator=(CellTexts&&) noexcept = default;

  std::size_t width() const { return width_; }
  // Sets the width of cells already appended one after another (of rows whose width was learnt
  // last); their count must be a multiple of it.
  void SetWidth(std::size_t width) { width_ = width; }
  std::size_t cellCount() const { return slots_.size(); }
  std::size_t rowCount() const { return width_ == 0 ? widthlessRows_ : slots_.size() / width_; }
  void Reserve(std::size_t cells);

  // Appends a cell holding `text`, which must hold no NUL byte.
  void Append(std::string_view text);

  // A stretch of cells filled on a thread of its own, as a reader working in parallel fills a
  // table: the table is given room first (MakeRoomForParts), each part appends its texts in order
  // into its own store and the room of its stretch, writing no other cell, and once every part
  // is done JoinParts takes them in, on one thread.
  class Part {
   public:
    // Appends the stretch's next cell; throws std::length_error past the stretch's end.
    void Append(std::string_view text);
    std::size_t filled() const { return filled_; }

   private:
    friend class CellTexts;
    Part(std::size_t first, std::uint64_t* slots, std::size_t count)
        : first_(first), slots_(slots), room_(count) {
      stored_.Assign(count);
    }

    std::size_t first_;     // the stretch's first cell
    std::uint64_t* slots_;  // its slot in the table
    std::size_t room_;      // its length
    CellFlags stored_;
    std::unique_ptr<TextStore> store_ = std::make_unique<TextStore>();
    std::size_t filled_ = 0;
    std::size_t held_ = 0;
  };
  // Empties the table and gives it room for `cells` cells, to be filled by parts: until
  // JoinParts, no cell is to be read.
  void MakeRoomForParts(std::size_t cells);
  // The stretch of `count` cells from `first`, which must lie inside the table.
  Part StartPart(std::size_t first, std::size_t count);
  // Makes the table the cells the parts filled, one part's after another's in the order given,
  // the parts' texts taken in: a part that filled less than its stretch leaves no gap. The
  // parts' stretches must follow one another, and the table must not have changed since they
  // started.
  void JoinParts(std::vector<Part>& parts);

  // Puts the cells in a new order, row after row of `width`: cell i takes what cell from(i)
  // held, `from` a permutation of the cells. In place, along the permutation's cycles, so that
  // it claims a bit per cell and nothing else. Throws std::invalid_argument for an order that is
  // no permutation, before any cell is lost.
  template <class From>
  void Reorder(const From& from, std::size_t width);

  // The text of cell `index` (row after row, from 0), NUL-terminated. Valid until that cell is
  // set or the texts are compacted.
  const char* Text(std::size_t index) const {
    const char* slot = reinterpret_cast<const char*>(&slots_[index]);
    if (!stored_[index]) return slot;
    const char* text = nullptr;
    std::memcpy(&text, slot, sizeof text);
    return text;
  }
  const char* Text(std::size_t row, std::size_t column) const {
    return Text(row * width_ + column);
  }
  // Asks for the stored texts of row `row` to be brought near, ahead of reading them: once a
  // sort has moved the rows, a row's texts lie anywhere in the store, and a reader that walks
  // the rows in order would wait on each.
  void PrefetchRow(std::size_t row) const {
    if (row >= rowCount()) return;
    for (std::size_t index = row * width_; index < (row + 1) * width_; ++index) {
      if (!stored_[index]) continue;
#if defined(__GNUC__) || defined(__clang__)
      __builtin_prefetch(Text(index));
#endif
    }
  }

  // Sets cell `index` to a copy of `text`.
  void Set(std::size_t index, const char* text);
  // Sets cell `index` to what cell `from` holds, sharing its stored text.
  void Share(std::size_t index, std::size_t from);

  // True when the texts that no cell holds any more take more room than twice those that cells
  // hold: then Compact gives it back.
  bool WorthCompacting() const;
  // Copies every stored text that a cell holds into a fresh store and drops the old one. Every
  // pointer that Text returned before is then invalid.
  void Compact();

  // The bytes the store has claimed, for texts that cells hold and ones they held before.
  std::size_t storeBytes() const { return store_->allocated(); }

  // The whole table as rows of texts, for comparing.
  std::vector<std::vector<std::string>> Rows() const;
  static CellTexts FromRows(std::size_t width, const std::vector<std::vector<std::string>>& rows);

 private:
  void Put(std::size_t index, std::string_view text);
  // Makes the slot of a cell holding `text`, copying a text too long for it into `store`;
  // returns whether it did.
  static bool MakeSlot(std::string_view text, TextStore& store, std::uint64_t& slot);
  void Release(std::size_t index);

  std::size_t width_ = 0;
  std::size_t widthlessRows_ = 0;  // rows of a table without columns
  // Left uninitialized by MakeRoomForParts: each part touches its own room.
  std::vector<std::uint64_t, DefaultInitAllocator<std::uint64_t>> slots_;
  CellFlags stored_;
  // The store is held through a pointer so that moving a CellTexts keeps every text in place.
  std::unique_ptr<TextStore> store_ = std::make_unique<TextStore>();
  // The stored bytes that cells hold, NULs included, counted once per cell that holds them.
  std::size_t held_ = 0;
};

template <class From>
void CellTexts::Reorder(const From& from, std::size_t width) {
  // Checked whole first: a cycle that an order no permutation led astray would lose cells.
  std::vector<bool> placed(slots_.size());
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const std::size_t taken = from(i);
    if (taken >= slots_.size() || placed[taken]) {
      throw std::invalid_argument("CellTexts::Reorder: the order is not a permutation");
    }
    placed[taken] = true;
  }
  placed.assign(slots_.size(), false);
  for (std::size_t start = 0; start < slots_.size(); ++start) {
    if (placed[start]) continue;
    const std::uint64_t kept = slots_[start];
    const bool keptStored = stored_[start];
    std::size_t hole = start;
    for (std::size_t next = from(hole); next != start; next = from(hole)) {
      slots_[hole] = slots_[next];
      stored_.Set(hole, stored_[next]);
      placed[hole] = true;
      hole = next;
    }
    slots_[hole] = kept;
    stored_.Set(hole, keptStored);
    placed[hole] = true;
  }
  width_ = width;
}

}  // namespace standin
