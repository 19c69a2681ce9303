#pragma once

#include <cstddef>

namespace tindral {

// The key cells of a range that the sort has read and kept, so that moving a row writes them
// from the kept bytes and never reads them again. Entries are numbered from 0 over the range.
class KeyTexts {
 public:
  // True when entry `index`'s cell in `column` was read and is kept.
  virtual bool Holds(std::size_t index, int column) const = 0;
  // The kept text of that cell, NUL-terminated, in `buffer` (of textRoom() bytes) or in storage
  // of its own; null when the cell is not kept.
  virtual const char* Text(std::size_t index, int column, char* buffer) const = 0;
  // The room that Text may need in its buffer.
  virtual std::size_t textRoom() const = 0;
  // Asks for entry `index`'s kept bytes to be brought near, ahead of a move that needs them.
  virtual void Prefetch(std::size_t /*index*/) const {}
  // Touches entry `index`'s kept texts kept outside its entry, once Prefetch has been asked
  // for it, so that they are near when the moves hand them over.
  virtual void TouchTexts(std::size_t /*index*/) const {}

 protected:
  ~KeyTexts() = default;
};

}  // namespace tindral
