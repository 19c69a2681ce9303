#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cfx_host.h"
#include "sort/text_arena.h"

// The tag's own copy of one key column over a range of rows, made with one server read per cell
// and kept with the cells' original bytes, so that the rows can be moved without reading a key
// cell again. Each text's first eight bytes are packed big-endian into an integer, zero-padded;
// folded to lower case, the integers order as CompareTextNoCase orders those bytes. The rest of
// a text is kept only for texts of eight bytes or more, the only ones whose order the integer
// may leave open, and the room to point at it is claimed only once there is such a text.
class KeyColumn {
 public:
  // Room for `size` entries, claimed now.
  explicit KeyColumn(std::size_t size) : raw_(size) {}

  // Reads the cell (row, column) into entry `index`. The server's text is copied at once: it is
  // valid only until the next server call.
  void Read(CCFXQuery* query, int row, int column, std::size_t index);

  // Entry `index`'s first eight bytes, folded and packed.
  std::uint64_t prefix(std::size_t index) const { return FoldPacked(raw_[index]); }

  // True when entry `index`'s text is eight bytes or longer, so that a tie of prefixes says
  // nothing yet.
  bool HasTail(std::size_t index) const { return (raw_[index] & 0xFF) != 0; }

  // True when some text read so far is eight bytes or longer.
  bool AnyTail() const { return !tails_.empty(); }

  // CompareTextNoCase of the texts of entries a and b, which must have equal prefixes.
  int CompareTails(std::size_t a, std::size_t b) const;

  // Entry `index`'s text as the server gave it, NUL-terminated, in `buffer`, which must have
  // room for textRoom() bytes. Returns `buffer`.
  const char* Text(std::size_t index, char* buffer) const;

  // The room Text needs: the longest text read and its terminator, and never less than the
  // packed bytes and a terminator.
  std::size_t textRoom() const { return (longest_ > 8 ? longest_ : 8) + 1; }

  // Asks for entry `index`'s packed bytes to be brought into the cache.
  void Prefetch(std::size_t index) const {
#if defined(__GNUC__)
    __builtin_prefetch(&raw_[index]);
#else
    (void)index;
#endif
  }

  // Folds A-Z to a-z in each of the eight packed bytes at once.
  static std::uint64_t FoldPacked(std::uint64_t packed) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    const std::uint64_t low7 = packed & ~kHighBits;
    // A byte's high bit, after these sums, says whether its low seven bits reach 'A', or 'Z' + 1.
    const std::uint64_t atLeastA = low7 + kOnes * (0x80 - 'A');
    const std::uint64_t pastZ = low7 + kOnes * (0x80 - 'Z' - 1);
    const std::uint64_t capital = atLeastA & ~pastZ & ~packed & kHighBits;
    return packed | (capital >> 2);  // 0x80 >> 2 is 0x20, the distance from 'A' to 'a'
  }

 private:
  std::vector<std::uint64_t> raw_;  // first eight bytes, as written
  std::vector<const char*> tails_;  // bytes from the ninth on; empty until a text needs one
  std::size_t longest_ = 0;
  TextArena arena_;
};
