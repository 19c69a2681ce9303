#include "formats/column_kinds.h"

#include <algorithm>

namespace cfxhost {

// Dealt into buckets by a count of each bucket first, then each bucket sorted on its own and
// its repeats dropped in place: no sort of the whole table.
void ColumnKinds::KeepShort(std::vector<std::uint64_t> mixes) {
  // About eight to sixteen texts a bucket: the index stays in cache, and a bucket is a cache
  // line or two. The places fit 32 bits, as a column holds fewer cells than that.
  while ((std::size_t{16} << indexBits_) < mixes.size()) ++indexBits_;
  const std::size_t buckets = std::size_t{1} << indexBits_;
  std::vector<std::uint32_t> starts(buckets + 1, 0);
  for (const std::uint64_t mix : mixes) ++starts[Bucket(mix) + 1];
  for (std::size_t b = 1; b <= buckets; ++b) starts[b] += starts[b - 1];
  std::vector<std::uint64_t> dealt(mixes.size());
  {
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (const std::uint64_t mix : mixes) dealt[next[Bucket(mix)]++] = mix;
  }
  mixes = std::vector<std::uint64_t>();
  std::uint32_t kept = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    const auto first = dealt.begin() + starts[b];
    const auto last = dealt.begin() + starts[b + 1];
    std::sort(first, last);
    starts[b] = kept;
    kept += static_cast<std::uint32_t>(std::unique_copy(first, last, dealt.begin() + kept) -
                                       (dealt.begin() + kept));
  }
  starts[buckets] = kept;
  dealt.resize(kept);
  // A column of few values held many times (booleans, say) gives back what its cells took.
  if (dealt.size() < dealt.capacity() / 2) dealt.shrink_to_fit();
  shortTexts_ = std::move(dealt);
  bucketStarts_ = std::move(starts);
}

void ColumnKinds::KeepLong(std::vector<std::string_view> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  longTexts_.reserve(texts.size());
  for (const std::string_view text : texts) {
    longTexts_.push_back({copies_.size(), text.size(), 0});
    copies_.append(text);
  }
}

void ColumnKinds::Gather(std::string_view text, std::size_t place, unsigned char kind) {
  unsigned char& kinds = text.size() <= kShort ? shortKinds_[place] : longTexts_[place].kinds;
  kinds = static_cast<unsigned char>(kinds | kind);
}

std::size_t ColumnKinds::ShortPlace(std::string_view text) const {
  if (shortTexts_.empty()) return kNotKept;
  const std::uint64_t mix = Mix(Packed(text));
  const std::size_t bucket = Bucket(mix);
  for (std::size_t i = bucketStarts_[bucket]; i < bucketStarts_[bucket + 1]; ++i) {
    if (shortTexts_[i] == mix) return i;
  }
  return kNotKept;
}

std::size_t ColumnKinds::LongPlace(std::string_view text) const {
  const auto found = std::lower_bound(
      longTexts_.begin(), longTexts_.end(), text,
      [this](const LongText& kept, std::string_view sought) { return Copy(kept) < sought; });
  if (found == longTexts_.end() || Copy(*found) != text) return kNotKept;
  return static_cast<std::size_t>(found - longTexts_.begin());
}

unsigned char ColumnKinds::KindsOf(std::string_view text) const {
  if (text.size() <= kShort) {
    const std::size_t place = ShortPlace(text);
    if (place == kNotKept) return 0;
    return uniform_ != 0 ? uniform_ : shortKinds_[place];
  }
  const std::size_t place = LongPlace(text);
  return place == kNotKept ? 0 : longTexts_[place].kinds;
}

void ColumnKinds::PrefetchNear(std::string_view text) const {
  if (text.size() > kShort || shortTexts_.empty()) return;
  const std::size_t bucket = Bucket(Mix(Packed(text)));
  // A bucket's mixes may span a few cache lines of eight.
  for (std::uint32_t at = bucketStarts_[bucket]; at < bucketStarts_[bucket + 1]; at += 8) {
    Prefetch(shortTexts_.data() + at);
  }
  if (uniform_ == 0) Prefetch(shortKinds_.data() + bucketStarts_[bucket]);
}

}  // namespace cfxhost
