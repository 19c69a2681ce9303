#include "sort/tiny_range.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "sort/apply_order.h"
#include "sort/compare_text.h"
#include "sort/key_texts.h"

namespace tindral {

namespace {

// The key cells of a tiny range, copied into storage inside the object while they fit, and each
// into a block of its own after that.
class TinyKeys final : public KeyTexts {
 public:
  TinyKeys(int firstColumn, int secondColumn) : columns_{firstColumn, secondColumn} {}

  void Read(CCFXQuery* query, int row, int key, int index) {
    const char* text = query->GetData(row, columns_[key]);
    const std::size_t size = std::strlen(text) + 1;
    char* copy = nullptr;
    if (used_ + size <= kStorageBytes) {
      copy = storage_ + used_;
      used_ += size;
    } else {
      blocks_.push_back(std::make_unique<char[]>(size));
      copy = blocks_.back().get();
    }
    std::memcpy(copy, text, size);
    texts_[key][index] = copy;
    read_[key][index] = true;
  }

  const char* At(int key, int index) const { return texts_[key][index]; }

  bool Holds(std::size_t index, int column) const override { return Key(index, column) >= 0; }
  const char* Text(std::size_t index, int column, char* /*buffer*/) const override {
    const int key = Key(index, column);
    return key < 0 ? nullptr : texts_[key][index];
  }
  std::size_t textRoom() const override { return 1; }

 private:
  int Key(std::size_t index, int column) const {
    for (int key = 0; key < 2; ++key) {
      if (column == columns_[key] && read_[key][index]) return key;
    }
    return -1;
  }

  int columns_[2];
  const char* texts_[2][kTinyRange];  // set as each cell is read
  bool read_[2][kTinyRange] = {};
  // Room for both keys of every row of the range at up to kTinyLongestStoredKey bytes each,
  // with their terminators: the promise that such keys claim no heap memory rests on it.
  static constexpr std::size_t kStorageBytes = 256;
  static_assert(kStorageBytes >=
                    2 * static_cast<std::size_t>(kTinyRange) * (kTinyLongestStoredKey + 1),
                "keys of up to kTinyLongestStoredKey bytes fit in the storage");
  char storage_[kStorageBytes];
  std::size_t used_ = 0;
  std::vector<std::unique_ptr<char[]>> blocks_;  // texts past the storage
};

// The literal partition steps over positions [low, high] of `rows`, each position holding the
// index of the row there; the pivot is the row at `low` when the partition starts.
class TinyPartition {
 public:
  TinyPartition(const TinyKeys& keys, SortKey firstKey, const SecondKey& secondKey, int* rows)
      : keys_(keys), first_(firstKey), second_(secondKey), rows_(rows) {}

  void Sort(int low, int high) {
    while (low < high) {
      const int pivot = rows_[low];
      int i = low;
      int j = high;
      while (i <= j) {
        while (j > low && Compare(rows_[j], pivot) > 0) --j;
        while (i < high && Compare(rows_[i], pivot) < 0) ++i;
        if (i < j) {
          std::swap(rows_[i], rows_[j]);
          ++i;
          --j;
        } else if (i == j) {
          ++i;
          --j;
        }
      }
      if (i < high) Sort(i, high);
      high = j;
    }
  }

 private:
  // A row ties with itself on every key; rows whose first keys tie have both second keys read.
  int Compare(int row, int pivot) const {
    if (row == pivot) return 0;
    const int c = first_.direction * CompareTextNoCase(keys_.At(0, row), keys_.At(0, pivot));
    if (c != 0 || !second_) return c;
    return second_->direction * CompareTextNoCase(keys_.At(1, row), keys_.At(1, pivot));
  }

  const TinyKeys& keys_;
  SortKey first_;
  const SecondKey& second_;
  int* rows_;
};

}  // namespace

void SortTinyRange(CCFXQuery* query, int first, int last, SortKey firstKey,
                   const SecondKey& secondKey, int columnCount) {
  const int count = last - first + 1;
  // Without a second key no second-key cell is read, so the column there is never matched.
  TinyKeys keys(firstKey.column, secondKey ? secondKey->column : firstKey.column);
  for (int i = 0; i < count; ++i) keys.Read(query, first + i, 0, i);
  if (secondKey) {
    // Only a row whose first key ties with another row's is ever compared by its second key.
    for (int i = 0; i < count; ++i) {
      for (int j = 0; j < count; ++j) {
        if (j != i && CompareTextNoCase(keys.At(0, i), keys.At(0, j)) == 0) {
          keys.Read(query, first + i, 1, i);
          break;
        }
      }
    }
  }
  int order[kTinyRange] = {};
  for (int p = 0; p < count; ++p) order[p] = p;
  TinyPartition(keys, firstKey, secondKey, order).Sort(0, count - 1);
  ApplyOrder(query, first, order, static_cast<std::size_t>(count), keys, columnCount);
}

}  // namespace tindral
