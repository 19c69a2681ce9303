/*
 * Keeps a short text in the cell's 8-byte slot and a longer one in the store, with a flag per cell
 * saying how to read the slot. Cells are filled one after another or by parts that JoinParts
 * closes up, and both ways build the slot in MakeSlot. Overwriting a cell only lowers held_; the
 * store's room comes back when Compact runs. A slot and its flag must change together, or Text
 * would take characters for a pointer.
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
    // The average block size is doubled, so ordinary blocks run 4096, 8192, 12288 (twice 6144) and
    // on up to 1 MiB. A text needing more gets a block of just its size. The unused end of the
    // block before is given up but still counts as allocated.
    const std::size_t last = blocks_.empty() ? kFirstBlock / 2 : allocated_ / blocks_.size();
    const std::size_t size = std::max(need, std::min(last * 2, kLargestBlock));
    // Left unfilled: make_unique would zero every block, one more pass over all the texts.
    blocks_.emplace_back(new char[size]);  // NOLINT(cppcoreguidelines-owning-memory)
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

void TextStore::Adopt(TextStore&& other) {
  // Reserved first, so that a failed allocation leaves both stores as they were. free_ and room_
  // stay in this store's own block, where the next Append goes on.
  blocks_.reserve(blocks_.size() + other.blocks_.size());
  for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
  allocated_ += other.allocated_;
  other.blocks_.clear();
  other.free_ = nullptr;
  other.room_ = 0;
  other.allocated_ = 0;
}

void CellTexts::Reserve(std::size_t cells) {
  slots_.reserve(cells);
  stored_.Reserve(cells);
}

void CellTexts::Append(std::string_view text) {
  slots_.push_back(0);
  stored_.PushBack(false);
  Put(slots_.size() - 1, text);
}

bool CellTexts::MakeSlot(std::string_view text, TextStore& store, std::uint64_t& slot) {
  // The zeroed bytes end a short text: five NULs follow a 3-byte one, a single NUL a 7-byte one.
  slot = 0;
  if (text.size() <= kInlineRoom) {
    std::memcpy(&slot, text.data(), text.size());
    return false;
  }
  const char* const copy = store.Append(text);
  std::memcpy(&slot, &copy, sizeof copy);
  return true;
}

void CellTexts::Put(std::size_t index, std::string_view text) {
  const bool stored = MakeSlot(text, *store_, slots_[index]);
  stored_.Set(index, stored);
  if (stored) held_ += text.size() + 1;
}

void CellTexts::Part::Append(std::string_view text) {
  if (filled_ == room_) throw std::length_error("more cells than the part's stretch");
  const bool stored = MakeSlot(text, *store_, slots_[filled_]);
  // The part has flags of its own because 64 share a word: a stretch starting at cell 100 would
  // otherwise write the word of cells 64 to 127 alongside its neighbour's thread.
  stored_.Set(filled_, stored);
  if (stored) held_ += text.size() + 1;
  ++filled_;
}

void CellTexts::MakeRoomForParts(std::size_t cells) {
  slots_.clear();
  slots_.resize(cells);  // left unwritten: each cell is set by the part that fills it
  stored_.Assign(cells);
  held_ = 0;
  store_ = std::make_unique<TextStore>();
}

CellTexts::Part CellTexts::StartPart(std::size_t first, std::size_t count) {
  if (first > slots_.size() || count > slots_.size() - first) {
    throw std::out_of_range("a part must lie inside the table");
  }
  return Part(first, slots_.data() + first, count);
}

void CellTexts::JoinParts(std::vector<Part>& parts) {
  std::size_t joined = 0;
  CellFlags stored;
  stored.Reserve(slots_.size());
  for (Part& part : parts) {
    // Cells may only move down: if stretches 0 to 9 and 10 to 19 hold 6 and 10 texts, the second
    // moves from 10 to 6 and 16 cells remain.
    if (part.first_ < joined) throw std::invalid_argument("the parts overlap");
    // Moved down over the room that parts before it left unfilled.
    std::memmove(slots_.data() + joined, part.slots_, part.filled_ * sizeof(std::uint64_t));
    stored.AppendFirst(part.stored_, part.filled_);
    store_->Adopt(std::move(*part.store_));
    held_ += part.held_;
    joined += part.filled_;
    part.filled_ = 0;
    part.held_ = 0;
  }
  slots_.resize(joined);
  stored_ = std::move(stored);
}

void CellTexts::Release(std::size_t index) {
  // Reads the old length through the slot, so this must run before the slot is overwritten.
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
    stored_.Set(index, true);
    held_ += view.size() + 1;
    return;
  }
  // Built aside, since `text` may point into the very slot being replaced.
  std::uint64_t slot = 0;
  std::memcpy(&slot, view.data(), view.size());
  Release(index);
  slots_[index] = slot;
  stored_.Set(index, false);
}

void CellTexts::Share(std::size_t index, std::size_t from) {
  if (index == from) return;
  Release(index);
  slots_[index] = slots_[from];
  stored_.Set(index, stored_[from]);
  if (stored_[index]) held_ += std::strlen(Text(index)) + 1;
}

bool CellTexts::WorthCompacting() const {
  // A shared text counts once per cell, so held_ can exceed the allocated bytes; the min keeps the
  // subtraction from wrapping.
  const std::size_t unheld = store_->allocated() - std::min(held_, store_->allocated());
  // With 3 MiB held, more than 7 MiB must lie unheld; the fixed 1 MiB spares small tables.
  return unheld > 2 * held_ + kLargestBlock;
}

// A shared text gets a separate copy for each cell, which is how held_ already counts it, so held_
// stays unchanged.
void CellTexts::Compact() {
  auto fresh = std::make_unique<TextStore>();
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!stored_[i]) continue;
    const char* const copy = fresh->Append(Text(i));
    std::memcpy(&slots_[i], &copy, sizeof copy);
  }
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
  if (width == 0) cells.widthlessRows_ = rows.size();
  for (const auto& row : rows) {
    if (row.size() != width) throw std::invalid_argument("every row needs one text per column");
    for (const std::string& text : row) {
      // Release measures with strlen what was added by size(), so an inner NUL would leave held_
      // too high.
      if (text.find('\0') != std::string::npos) {
        throw std::invalid_argument("a text cannot hold a NUL byte");
      }
      cells.Append(text);
    }
  }
  return cells;
}

}  // namespace standin
