#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cfx_host.h"
#include "sort/prefetch.h"
#include "sort/repeated_texts.h"
#include "sort/text_arena.h"

namespace tindral {

// The tag's own copy of one key column over a range of rows, made with one server read per cell
// and kept with the cells' original bytes, so that the rows can be moved without reading a key
// cell again. A text shorter than eight bytes is kept packed big-endian in its entry,
// zero-padded; a longer one is kept whole, NUL-terminated, in a block arena, and its entry
// points at it, or at the copy of an earlier cell with the same bytes where one is found. Folded
// to lower case, the first eight bytes order as CompareTextNoCase orders them; ranking reads a
// long text's further bytes eight at a time from the arena, and the moves hand it to SetData as
// it stands. The room to mark long entries is claimed only once there is one, so a column of
// short texts costs eight bytes an entry.
class KeyColumn {
 public:
  // Room for `size` entries, claimed now.
  explicit KeyColumn(std::size_t size) : entries_(size), repeated_(size) {}

  // Reads the cell (row, column) into entry `index`. The server's text is copied at once: it is
  // valid only until the next server call.
  void Read(CCFXQuery* query, int row, int column, std::size_t index);

  // Releases what reading needed and ranking does not; call once the column's cells are read.
  void DoneReading() { repeated_.Release(); }
  // The heap that reading holds beside the entries and copies now: the repeated texts' table.
  std::size_t readingBytes() const { return repeated_.tableBytes(); }

  // Entry `index`'s first eight bytes, folded and packed.
  std::uint64_t prefix(std::size_t index) const {
    return FoldPacked(HasTail(index) ? LoadPacked(entries_[index].whole) : entries_[index].packed);
  }

  // True when entry `index`'s text is eight bytes or longer, so that a tie of prefixes says
  // nothing yet.
  bool HasTail(std::size_t index) const { return !long_.empty() && long_[index]; }

  // True when some text read so far is eight bytes or longer.
  bool AnyTail() const { return !long_.empty(); }

  // The whole kept text of entry `index`, which must have a tail.
  const char* Whole(std::size_t index) const { return entries_[index].whole; }

  // Eight bytes of entry `index`'s text from byte `offset` on, folded and packed as prefix()
  // packs the first eight, zero past the text's end. The entry must have a tail and `offset`
  // must not pass its terminator.
  std::uint64_t PrefixAt(std::size_t index, std::size_t offset) const {
    return FoldPacked(LoadPacked(entries_[index].whole + offset));
  }

  // Entry `index`'s text as the server gave it, NUL-terminated: kept whole for texts of eight
  // bytes or more, else rebuilt in `buffer`, which must have room for textRoom() bytes.
  const char* Text(std::size_t index, char* buffer) const;

  // The room Text needs in its buffer: the packed bytes and a terminator.
  static constexpr std::size_t textRoom() { return kPrefixBytes + 1; }

  // Touches entry `index`'s kept text, when it has a tail, so that it is near when handed to
  // the server a few steps later; the entry itself should have been asked for before.
  void TouchText(std::size_t index) const {
    if (HasTail(index)) TouchAddress(entries_[index].whole);
  }

  // Asks for entry `index` to be brought into the cache.
  void Prefetch(std::size_t index) const { PrefetchAddress(&entries_[index]); }

  // Asks for entry `index`'s whole text from `offset` on to be brought near; the entry must
  // have a tail. The text's line comes a step after the entry's, so callers ask for the entry
  // a few steps earlier.
  void PrefetchWhole(std::size_t index, std::size_t offset) const {
    PrefetchAddress(entries_[index].whole + offset);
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

  // The eight bytes at `text`, packed big-endian, with every byte from the first zero on
  // cleared. Reads eight bytes whatever the text's length: `text` must lie in an arena block,
  // whose slack makes that safe.
  static std::uint64_t LoadPacked(const char* text) {
    // Other compilers, other byte orders and the build without word loads (whose tests cover
    // what other compilers build) take the plain loop.
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && \
    !defined(TINDRAL_NO_WORD_LOADS)
    std::uint64_t word;
    std::memcpy(&word, text, sizeof word);
    const std::uint64_t zeros = ZeroBytes(word);
    if (zeros != 0) {
      const int end = __builtin_ctzll(zeros) & ~7;  // bit offset of the terminator
      word &= end == 0 ? 0 : (~std::uint64_t{0} >> (64 - end));
    }
    return __builtin_bswap64(word);
#else
    std::size_t length = 0;
    return PackUpTo8(text, length);
#endif
  }

  // True when the eight bytes at `a` and at `b` are the same and none ends its text: then they
  // fold alike too, with no need to fold them. Texts that share long stretches (paths under one
  // folder, URLs of one host) mostly meet this. Both must lie in arena blocks, as for LoadPacked;
  // the build without word loads always says false, and its callers fold every word.
  static bool SameWord(const char* a, const char* b) {
#if defined(__GNUC__) && !defined(TINDRAL_NO_WORD_LOADS)
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x == y && ZeroBytes(x) == 0;
#else
    (void)a;
    (void)b;
    return false;
#endif
  }

  // The high bit of each zero byte of `word`, and perhaps of bytes above the lowest zero one: the
  // lowest bit set marks the lowest zero byte exactly (the borrow that makes false hits only runs
  // upward), and the result is 0 exactly when no byte is zero.
  static constexpr std::uint64_t ZeroBytes(std::uint64_t word) {
    return (word - 0x0101010101010101) & ~word & 0x8080808080808080;
  }

  // The bytes of `text` up to its terminator or its eighth byte, packed big-endian and zero
  // padded; `length` receives how many there were (8 when the text goes on).
  static std::uint64_t PackUpTo8(const char* text, std::size_t& length) {
    std::uint64_t packed = 0;
    for (length = 0; length < kPrefixBytes && text[length] != '\0'; ++length) {
      packed |= std::uint64_t{static_cast<unsigned char>(text[length])}
                << (8 * (kPrefixBytes - 1 - length));
    }
    return packed;
  }

 private:
  static constexpr std::size_t kPrefixBytes = sizeof(std::uint64_t);
  // LoadPacked reads a whole word from anywhere up to a text's terminator: the arena's slack
  // must cover the word's bytes past it.
  static_assert(TextArena::kLoadSlack >= kPrefixBytes - 1,
                "a word load at a terminator stays inside its arena block");

  // A short text's bytes, or where a long one is kept: long_ says which.
  union Entry {
    std::uint64_t packed;  // the text, shorter than eight bytes, as written
    const char* whole;     // the text of eight bytes or more, in arena_
  };

  std::vector<Entry> entries_;
  std::vector<bool> long_;  // entries that point into the arena; empty until there is one
  TextArena arena_;
  RepeatedTexts repeated_;
};

}  // namespace tindral
