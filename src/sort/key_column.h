#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cfx_host.h"
#include "sort/text_arena.h"

// The tag's own copy of one key column over a range of rows, made with one server read per cell
// and compared exactly as CompareTextNoCase compares the texts. Each text is held as its first
// eight bytes folded to lower case and packed big-endian into an integer, zero-padded, so that
// the integers order as those bytes do; the rest of the text is kept only for texts of eight
// bytes or more, the only ones whose order the integer may leave open.
class KeyColumn {
 public:
  // Room for `size` entries, claimed now.
  explicit KeyColumn(std::size_t size) : prefixes_(size), tails_(size) {}

  // Reads the cell (row, column) into entry `index`. The server's text is copied at once: it is
  // valid only until the next server call.
  void Read(CCFXQuery* query, int row, int column, std::size_t index);

  std::uint64_t prefix(std::size_t index) const { return prefixes_[index]; }

  // True when entry `index`'s text is eight bytes or longer, so that a tie of prefixes says
  // nothing yet.
  bool HasTail(std::size_t index) const { return (prefixes_[index] & 0xFF) != 0; }

  // CompareTextNoCase of the texts of entries a and b, which must have equal prefixes.
  int CompareTails(std::size_t a, std::size_t b) const;

 private:
  std::vector<std::uint64_t> prefixes_;
  std::vector<const char*> tails_;  // bytes from the ninth on; unset for shorter texts
  TextArena arena_;
};
