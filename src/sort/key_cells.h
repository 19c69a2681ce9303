#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "cfx_host.h"
#include "sort/key_column.h"
#include "sort/key_texts.h"
#include "sort/sort_key.h"

namespace tindral {

// The key cells of a range that ranking has read, kept with their original bytes for the moves,
// so that no cell is read twice: the whole first-key column, and the second key's cells of the
// rows whose first key ties with another row's. The second key's column is claimed only once
// its cells are about to be read, so that it never adds to the memory the first key's ranking
// takes.
class KeyCells final : public KeyTexts {
 public:
  KeyCells(std::size_t count, SortKey firstKey, const SecondKey& secondKey)
      : firstColumn_(firstKey.column),
        secondColumn_(secondKey ? secondKey->column : kNoSecondColumn),
        first_(count) {
    if (secondKey) secondRead_.resize(count, false);
  }

  // Reads entry `index`'s first-key cell, which is in row `row`.
  void ReadFirst(CCFXQuery* query, int row, std::size_t index) {
    first_.Read(query, row, firstColumn_, index);
  }

  // Says that every first-key cell has been read.
  void DoneReadingFirst() { first_.DoneReading(); }

  // Says whether entry `index`'s second-key cell is needed (none is, until said); only with a
  // second key.
  void NeedSecond(std::size_t index, bool needed = true) { secondRead_[index] = needed; }

  // Reads the second-key cells of the entries that need them, in row order: entry i is row
  // firstRow + i. Each entry is handed to `taken(second(), i)` as soon as its cell is kept,
  // while its bytes are still in the cache. Claims the second key's column first; only with a
  // second key.
  template <typename Taken>
  void ReadNeededSeconds(CCFXQuery* query, int firstRow, Taken&& taken) {
    const std::size_t count = secondRead_.size();
    KeyColumn& second = second_ ? *second_ : second_.emplace(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (!secondRead_[i]) continue;
      second.Read(query, firstRow + static_cast<int>(i), secondColumn_, i);
      taken(std::as_const(second), i);
    }
    second.DoneReading();
  }

  const KeyColumn& first() const { return first_; }
  // The second key's kept cells: only after ReadNeededSeconds.
  const KeyColumn& second() const { return *second_; }

  // True when entry `index`'s cell in `column` was read and is kept.
  bool Holds(std::size_t index, int column) const override {
    return column == firstColumn_ || (column == secondColumn_ && secondRead_[index]);
  }

  // The kept text of entry `index`'s cell in `column`, in `buffer` (of textRoom() bytes), or
  // null when that cell was not read.
  const char* Text(std::size_t index, int column, char* buffer) const override {
    if (column == firstColumn_) return first_.Text(index, buffer);
    if (column == secondColumn_ && secondRead_[index]) return second_->Text(index, buffer);
    return nullptr;
  }

  void Prefetch(std::size_t index) const override {
    first_.Prefetch(index);
    if (second_) second_->Prefetch(index);
  }

  void TouchTexts(std::size_t index) const override {
    first_.TouchText(index);
    if (second_ && secondRead_[index]) second_->TouchText(index);
  }

  std::size_t textRoom() const override { return KeyColumn::textRoom(); }

 private:
  // Columns are numbered from 1, so without a second key no column matches this one.
  static constexpr int kNoSecondColumn = 0;

  int firstColumn_;
  int secondColumn_;
  KeyColumn first_;
  std::optional<KeyColumn> second_;
  std::vector<bool> secondRead_;  // empty without a second key
};

}  // namespace tindral
