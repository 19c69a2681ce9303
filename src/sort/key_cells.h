#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "sort/key_column.h"
#include "sort/key_texts.h"
#include "sort/sort_key.h"

// The key cells of a range that ranking has read, kept with their original bytes for the moves,
// so that no cell is read twice: the whole first-key column, and the second key's cells of the
// rows whose first key ties with another row's. The second key's column is claimed only once
// its cells are about to be read, so that it never adds to the memory the first key's ranking
// takes.
struct KeyCells final : KeyTexts {
  KeyCells(std::size_t count, int firstKeyColumn, int secondKeyColumn)
      : firstColumn(firstKeyColumn), secondColumn(secondKeyColumn), first(count) {
    if (secondColumn != kNoColumn) secondRead.resize(count, false);
  }

  // The second key's column, claimed on the first call; only with a second key.
  KeyColumn& ClaimSecond() {
    if (!second) second.emplace(secondRead.size());
    return *second;
  }

  // True when entry `index`'s cell in `column` was read and is kept.
  bool Holds(std::size_t index, int column) const override {
    return column == firstColumn || (column == secondColumn && secondRead[index]);
  }

  // The kept text of entry `index`'s cell in `column`, in `buffer` (of textRoom() bytes), or
  // null when that cell was not read.
  const char* Text(std::size_t index, int column, char* buffer) const override {
    if (column == firstColumn) return first.Text(index, buffer);
    if (column == secondColumn && secondRead[index]) return second->Text(index, buffer);
    return nullptr;
  }

  void Prefetch(std::size_t index) const override {
    first.Prefetch(index);
    if (second) second->Prefetch(index);
  }

  std::size_t textRoom() const override { return KeyColumn::textRoom(); }

  int firstColumn;
  int secondColumn;  // kNoColumn without a second key
  KeyColumn first;
  std::optional<KeyColumn> second;
  std::vector<bool> secondRead;
};
