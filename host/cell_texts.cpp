/*
 * Keeps each cell's text in an eight-byte slot: a short one in the slot itself, a longer one as a
 * pointer into a TextStore. stored_ tells which of the two a slot holds and has to change with it.
 * Append never reuses room, so replaced texts stay in the store; held_ adds up the long texts the
 * cells still use, WorthCompacting weighs it against the store's size, and Compact moves those
 * texts to a new store.
 */
#include "host/cell_texts.h"

#include <algorithm>
#include <stdexcept>

namespace standin {

namespace {

// Blocks start small, so that a table of a few rows claims little, and double up to a size
// whose unused end is a small share of any large table.
constexpr std::size_t kFirstBlock = 4096;
constexpr std::size_t kLargestBlock = std::size_t{1} << 20;

// A text shorter than a cell lives in it, NUL-terminated.
constexpr std::size_t kInlineRoom = sizeof(std::uint64_t) - 1;
static_assert(sizeof(const char*) <= sizeof(std::uint64_t), "a cell must hold a pointer");

}  // namespace

const char* TextStore::Append(std::string_view text) {
  const std::size_t need = text.size() + 1;
  if (room_ < need) {
    const std::size_t last = blocks_.empty() ? kFirstBlock / 2 : allocated_ / blocks_.size();
    // A text larger than the usual block gets a block of exactly the size it needs.
    const std::size_t size = std::max(need, std::min(last * 2, kLargestBlock));
    blocks_.push_back(std::make_unique<char[]>(size));
    // The rest of the previous block is given up. Older blocks do not move, so pointers into them
    // stay valid.
    free_ = blocks_.back().get();
    room_ = size;
    allocated_ += size;
  }
  char* const copy = free_;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  free_ += need;
  room_ -= need;
  return copy;
}

void CellTexts::Reserve(std::size_t cells) {
  slots_.reserve(cells);
  stored_.reserve(cells);
}

void CellTexts::Append(std::string_view text) {
  slots_.push_back(0);
  stored_.push_back(false);
  Put(slots_.size() - 1, text);
}

// For a new cell only: it does not release what the slot held, as Set does.
void CellTexts::Put(std::size_t index, std::string_view text) {
  std::uint64_t slot = 0;
  if (text.size() <= kInlineRoom) {
    // At most 7 bytes go into a zeroed slot, so a NUL always follows: "abc" leaves five.
    std::memcpy(&slot, text.data(), text.size());
    stored_[index] = false;
  } else {
    const char* const copy = store_->Append(text);
    std::memcpy(&slot, &copy, sizeof copy);
    stored_[index] = true;
    held_ += text.size() + 1;
  }
  slots_[index] = slot;
}

void CellTexts::Release(std::size_t index) {
  // Reads the old text through the slot, so it must run before slot or flag changes.
  if (stored_[index]) held_ -= std::strlen(Text(index)) + 1;
}

void CellTexts::Set(std::size_t index, const char* text) {
  // Measured before the old text is released: `text` may be that text itself.
  const std::string_view view(text);
  if (view.size() > kInlineRoom) {
    const char* const copy = store_->Append(view);
    Release(index);
    std::uint64_t slot = 0;
    std::memcpy(&slot, &copy, sizeof copy);
    slots_[index] = slot;
    stored_[index] = true;
    held_ += view.size() + 1;
    return;
  }
  std::uint64_t slot = 0;
  std::memcpy(&slot, view.data(), view.size());
  Release(index);
  slots_[index] = slot;
  stored_[index] = false;
}

// Copies the slot, not the text: two cells may then point at the same stored bytes, and each
// counts them in held_.
void CellTexts::Share(std::size_t index, std::size_t from) {
  if (index == from) return;
  Release(index);
  slots_[index] = slots_[from];
  stored_[index] = stored_[from];
  if (stored_[index]) held_ += std::strlen(Text(index)) + 1;
}

bool CellTexts::WorthCompacting() const {
  // Shared texts can make held_ exceed the store's size; without the min the unsigned difference
  // would wrap.
  const std::size_t unheld = store_->allocated() - std::min(held_, store_->allocated());
  // With 1 MiB held, more than 3 MiB must be unheld.
  return unheld > 2 * held_ + kLargestBlock;
}

void CellTexts::Compact() {
  auto fresh = std::make_unique<TextStore>();
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!stored_[i]) continue;
    const char* const copy = fresh->Append(Text(i));
    std::memcpy(&slots_[i], &copy, sizeof copy);
  }
  // The old store is freed only here, after the loop has read from it; pointers into it end now. A
  // shared text has become one copy per cell.
  store_ = std::move(fresh);
}

std::vector<std::vector<std::string>> CellTexts::Rows() const {
  std::vector<std::vector<std::string>> rows(rowCount());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    rows[r].reserve(width_);
    for (std::size_t c = 0; c < width_; ++c) rows[r].emplace_back(Text(r, c));
  }
  return rows;
}

CellTexts CellTexts::FromRows(std::size_t width,
                              const std::vector<std::vector<std::string>>& rows) {
  CellTexts cells(width);
  cells.Reserve(rows.size() * width);
  // Without columns there are no cells to tell the number of rows from.
  if (width == 0) cells.widthlessRows_ = rows.size();
  for (const auto& row : rows) {
    if (row.size() != width) throw std::invalid_argument("every row needs one text per column");
    for (const std::string& text : row) {
      if (text.find('\0') != std::string::npos) {
        throw std::invalid_argument("a text cannot hold a NUL byte");
      }
      cells.Append(text);
    }
  }
  return cells;
}

}  // namespace standin
