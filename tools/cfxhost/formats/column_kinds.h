#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace cfxhost {

// The JSON kinds a value was written as: a text says nothing of its kind, so JSON output keeps
// a cell's kind by its text within its column.
enum JsonKind : unsigned char { kJsonText = 1, kJsonNumber = 2, kJsonBoolean = 4, kJsonNull = 8 };

// Which kinds one column's texts were held with, for JSON output to keep them: a text held with
// one kind alone keeps it; one held with several, or never held in the column (one the tag
// wrote), is a JSON text. Only the texts held at least once as a number, a boolean or null are
// kept, so a column of texts alone costs nothing; a kept text of up to 8 bytes takes 8 bytes
// (9 where the column holds several kinds), a longer one its copy and 24 bytes: a small part of
// what a map from texts would claim.
class ColumnKinds {
 public:
  ColumnKinds() = default;

  // The record of a column of `count` cells: `text(i)` is cell i's text (NUL-free, so that
  // short texts pack apart), `kind(i)` the JsonKind it was written as.
  template <class Text, class Kind>
  static ColumnKinds Of(std::size_t count, const Text& text, const Kind& kind);

  // The JsonKind bits `text` was held with, when it was held as a number, boolean or null at
  // least once (a text held so and as a text has both bits); 0 otherwise.
  unsigned char KindsOf(std::string_view text) const;

  bool empty() const { return shortTexts_.empty() && longTexts_.empty(); }

  // Asks ahead for what KindsOf(text) will read, in two steps, for a look-up far ahead and one
  // near: the far step brings in the text's slot of the index, so that the near one can read it
  // and bring in the text's bucket.
  void PrefetchFar(std::string_view text) const {
    if (text.size() <= kShort && !shortTexts_.empty()) {
      Prefetch(bucketStarts_.data() + Bucket(Mix(Packed(text))));
    }
  }
  void PrefetchNear(std::string_view text) const;

 private:
  static constexpr std::size_t kShort = sizeof(std::uint64_t);
  static constexpr std::size_t kNotKept = static_cast<std::size_t>(-1);

  struct LongText {
    std::size_t offset;  // in copies_
    std::size_t length;
    unsigned char kinds;
  };

  static void Prefetch(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
  }

  static std::uint64_t Packed(std::string_view text) {
    std::uint64_t packed = 0;
    std::memcpy(&packed, text.data(), text.size());
    return packed;
  }

  // The short texts are kept by a mix of their packed bytes (a bijection, so equal mixes mean
  // equal texts), in buckets by the mix's top bits: a look-up reads two places of an index that
  // stays in cache and a few mixes side by side, where a search of a sorted table would miss the
  // cache at every step.
  static std::uint64_t Mix(std::uint64_t packed) {
    packed ^= packed >> 32;
    packed *= 0x9E3779B97F4A7C15u;
    return packed ^ (packed >> 29);
  }
  std::size_t Bucket(std::uint64_t mix) const {
    return indexBits_ == 0 ? 0 : static_cast<std::size_t>(mix >> (64 - indexBits_));
  }
  std::string_view Copy(const LongText& text) const {
    return {copies_.data() + text.offset, text.length};
  }

  // A kept text's place in its table, or kNotKept.
  std::size_t ShortPlace(std::string_view text) const;
  std::size_t LongPlace(std::string_view text) const;

  void KeepShort(std::vector<std::uint64_t> mixes);
  void KeepLong(std::vector<std::string_view> texts);
  // Adds `kind` to what the text at `place` was held with.
  void Gather(std::string_view text, std::size_t place, unsigned char kind);

  // The kinds of every kept text, where the column holds one kind alone (numbers, say); 0
  // where each text's kinds are kept beside it.
  unsigned char uniform_ = 0;
  int indexBits_ = 0;
  std::vector<std::uint32_t> bucketStarts_;  // 2^indexBits_ + 1 places in shortTexts_
  std::vector<std::uint64_t> shortTexts_;    // the mixes, bucket after bucket, each once
  std::vector<unsigned char> shortKinds_;    // beside them, unless uniform_
  std::string copies_;                       // the long texts, one after another
  std::vector<LongText> longTexts_;          // sorted by text, each once
};

template <class Text, class Kind>
ColumnKinds ColumnKinds::Of(std::size_t count, const Text& text, const Kind& kind) {
  ColumnKinds kinds;
  std::vector<std::uint64_t> shortTexts;
  std::vector<std::string_view> longTexts;
  unsigned char heldKinds = 0;  // every kind the column holds, texts included
  for (std::size_t i = 0; i < count; ++i) {
    heldKinds = static_cast<unsigned char>(heldKinds | kind(i));
    if (kind(i) == kJsonText) continue;
    const std::string_view held = text(i);
    if (held.size() <= kShort) {
      shortTexts.push_back(Mix(Packed(held)));
    } else {
      longTexts.push_back(held);
    }
  }
  if (shortTexts.empty() && longTexts.empty()) return kinds;  // texts alone
  kinds.KeepShort(std::move(shortTexts));
  kinds.KeepLong(std::move(longTexts));
  // A column of one kind alone holds each of its texts with that kind.
  if ((heldKinds & (heldKinds - 1)) == 0) {
    kinds.uniform_ = heldKinds;
    for (LongText& kept : kinds.longTexts_) kept.kinds = heldKinds;
    return kinds;
  }
  // Otherwise every cell's kind is gathered on its text, texts included: the kinds are added
  // up, never overwritten, so the order of the cells does not matter.
  kinds.shortKinds_.assign(kinds.shortTexts_.size(), 0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view held = text(i);
    const std::size_t place =
        held.size() <= kShort ? kinds.ShortPlace(held) : kinds.LongPlace(held);
    if (place != kNotKept) kinds.Gather(held, place, kind(i));
  }
  return kinds;
}

}  // namespace cfxhost
