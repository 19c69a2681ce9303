#include "sort/apply_order.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "sort/prefetch.h"
#include "sort/small_buffer.h"

namespace tindral {

namespace {

// Rows of up to this many columns, and of up to this many bytes of texts, are kept without a
// heap block; longer ones claim one, reused from cycle to cycle. Sized for the rows of common
// queries (a few dozen short texts), not from a benchmark: a larger row costs one block per
// sort, not per row.
constexpr std::size_t kInlineColumns = 16;
constexpr std::size_t kInlineBytes = 512;

// Where each move finds what it needs, walking `order` and asking the kept key cells: the row
// that belongs at a position, and that row's key texts.
class OrderMoves {
 public:
  OrderMoves(int* order, const KeyTexts& keys) : order_(order), keys_(keys) {}

  int From(std::size_t position) const { return order_[position]; }
  void MarkDone(std::size_t position) { order_[position] = static_cast<int>(position); }
  // Entry `index`'s kept text in `column`, or null when that cell was not kept.
  const char* KeyText(std::size_t index, int column, char* buffer) const {
    return keys_.Text(index, column, buffer);
  }
  bool Holds(std::size_t index, int column) const { return keys_.Holds(index, column); }
  std::size_t textRoom() const { return keys_.textRoom(); }
  // Asks for what the move after the next one, from `after`, reads first.
  void PrefetchFor(int after) const {
    PrefetchAddress(&order_[after]);
    keys_.Prefetch(static_cast<std::size_t>(after));
  }
  // Every position was marked done as it was filled.
  void Finish() {}

 private:
  int* order_;
  const KeyTexts& keys_;
};

// The same read from one table, a line per position: where its row comes from and that row's
// key texts, a short one in the line itself and a long one by its address. Walking a cycle then
// reads one random line per move where `order` and the key columns take one each; on large
// queries those reads, each to a page of its own, are most of what the moves cost beyond the
// server's calls. Built in one pass in position order. `Keys` is the number of key columns.
template <std::size_t Keys>
class TableMoves {
 public:
  TableMoves(int* order, std::size_t count, const KeyTexts& keys)
      : order_(order), count_(count), moves_(new Move[count]) {
    for (std::size_t k = 0; k < Keys; ++k) columns_[k] = keys.keyColumn(static_cast<int>(k));
    SmallBuffer<char, 16> buffer(keys.textRoom());
    for (std::size_t p = 0; p < count; ++p) {
      Move& move = moves_[p];
      move.from = order[p];
      move.held = 0;
      move.whole = 0;
      for (std::size_t k = 0; k < Keys; ++k) {
        const char* text = keys.Text(p, columns_[k], buffer.data());
        if (text == nullptr) continue;
        move.held |= 1U << k;
        if (text == buffer.data()) {
          // Shorter than eight bytes: its terminator is among the eight.
          std::memcpy(move.text[k].bytes, text, sizeof move.text[k].bytes);
        } else {
          move.text[k].whole = text;
          move.whole |= 1U << k;
        }
      }
    }
  }

  int From(std::size_t position) const { return moves_[position].from; }
  void MarkDone(std::size_t position) { moves_[position].from = static_cast<int>(position); }
  const char* KeyText(std::size_t index, int column, char* /*buffer*/) const {
    const Move& move = moves_[index];
    for (std::size_t k = 0; k < Keys; ++k) {
      if (column != columns_[k]) continue;
      if ((move.held & (1U << k)) == 0) return nullptr;
      return (move.whole & (1U << k)) != 0 ? move.text[k].whole : move.text[k].bytes;
    }
    return nullptr;
  }
  bool Holds(std::size_t index, int column) const {
    for (std::size_t k = 0; k < Keys; ++k) {
      if (column == columns_[k]) return (moves_[index].held & (1U << k)) != 0;
    }
    return false;
  }
  static constexpr std::size_t textRoom() { return 1; }
  // The line of `after` was asked for a move ago: ask now for the one after it and for the
  // long texts that `after`'s line points at.
  void PrefetchFor(int after) const {
    const Move& move = moves_[static_cast<std::size_t>(after)];
    PrefetchAddress(&moves_[static_cast<std::size_t>(move.from)]);
    for (std::size_t k = 0; k < Keys; ++k) {
      if ((move.whole & (1U << k)) != 0) PrefetchAddress(move.text[k].whole);
    }
  }
  // The table stood in for `order`: every position is done now.
  void Finish() {
    for (std::size_t p = 0; p < count_; ++p) order_[p] = static_cast<int>(p);
  }

 private:
  struct Move {
    int from;            // the position whose row belongs here; this one once filled
    std::uint8_t held;   // bit k: the row's cell in key column k was kept
    std::uint8_t whole;  // bit k: that text is kept elsewhere, at text[k].whole
    union Text {
      const char* whole;
      char bytes[8];  // a text of up to seven bytes and its terminator
    } text[Keys];
  };

  int* order_;
  std::size_t count_;
  std::unique_ptr<Move[]> moves_;
  int columns_[Keys] = {};
};

// The row kept aside while its cycle moves: its non-key texts, copied into one buffer that is
// reused from cycle to cycle, and its key texts taken from the kept key cells.
template <class Moves>
class KeptRow {
 public:
  KeptRow(const Moves& moves, int columnCount)
      : moves_(moves),
        columnCount_(columnCount),
        starts_(static_cast<std::size_t>(columnCount)),
        keyText_(moves.textRoom()) {}

  // Reads row `row`, entry `index` of the range, claiming more room when it is longer than any
  // row before. Writes nothing.
  void Read(CCFXQuery* query, int row, std::size_t index) {
    index_ = index;
    std::size_t used = 0;
    for (int column = 1; column <= columnCount_; ++column) {
      if (moves_.Holds(index, column)) continue;
      const char* text = query->GetData(row, column);
      const std::size_t size = std::strlen(text) + 1;
      // Growing keeps what was read so far.
      if (used + size > texts_.capacity()) {
        texts_.Resize(2 * (used + size), true);
      }
      std::memcpy(texts_.data() + used, text, size);
      starts_[static_cast<std::size_t>(column - 1)] = used;
      used += size;
    }
  }

  // Writes the kept row into `row`, cell after cell.
  void WriteTo(CCFXQuery* query, int row) {
    for (int column = 1; column <= columnCount_; ++column) {
      query->SetData(row, column, Text(column));
    }
  }

  // Writes the kept row into `row`, where a move was cut off: every cell is tried, whatever the
  // others raise, so that the row ends whole wherever the server allows it.
  void PutBackInto(CCFXQuery* query, int row) noexcept {
    for (int column = 1; column <= columnCount_; ++column) {
      try {
        query->SetData(row, column, Text(column));
      } catch (...) {
        // This cell stays as it is; the original failure is the one that goes on.
      }
    }
  }

 private:
  const char* Text(int column) {
    const char* key = moves_.KeyText(index_, column, keyText_.data());
    return key != nullptr ? key : texts_.data() + starts_[static_cast<std::size_t>(column - 1)];
  }

  const Moves& moves_;
  int columnCount_;
  std::size_t index_ = 0;
  SmallBuffer<std::size_t, kInlineColumns> starts_;  // where each non-key text starts in texts_
  SmallBuffer<char, kInlineBytes> texts_;
  SmallBuffer<char, 64> keyText_;  // room for one key text at a time
};

// Walks the cycles of the order that `moves` gives, from position `start` on, the first one
// out of place.
template <class Moves>
void MoveAlongCycles(CCFXQuery* query, int first, std::size_t start, std::size_t count,
                     Moves& moves, int columnCount) {
  KeptRow<Moves> kept(moves, columnCount);
  SmallBuffer<char, 64> keyText(moves.textRoom());
  for (; start < count; ++start) {
    if (moves.From(start) == static_cast<int>(start)) continue;
    kept.Read(query, first + static_cast<int>(start), start);
    auto hole = static_cast<int>(start);
    try {
      // Fills each hole with the row that belongs there, until the row that belongs in the
      // hole is the kept one. A row is moved from a position no step has written yet, so its
      // key cells are those that were read for that position.
      for (int next = moves.From(start); next != static_cast<int>(start);) {
        // The next steps' positions and key bytes are random reads; asking for them now
        // overlaps their wait with this move.
        const int after = moves.From(static_cast<std::size_t>(next));
        moves.PrefetchFor(after);
        for (int column = 1; column <= columnCount; ++column) {
          const char* key = moves.KeyText(static_cast<std::size_t>(next), column, keyText.data());
          query->SetData(first + hole, column,
                         key != nullptr ? key : query->GetData(first + next, column));
        }
        moves.MarkDone(static_cast<std::size_t>(hole));
        hole = next;
        next = after;
      }
      kept.WriteTo(query, first + hole);
      moves.MarkDone(static_cast<std::size_t>(hole));
    } catch (...) {
      kept.PutBackInto(query, first + hole);
      throw;
    }
  }
  moves.Finish();
}

}  // namespace

void ApplyOrder(CCFXQuery* query, int first, int* order, std::size_t count, const KeyTexts& keys,
                int columnCount) {
  std::size_t start = 0;
  while (start < count && order[start] == static_cast<int>(start)) ++start;
  if (start == count) return;  // every row is in place: nothing to claim
  if (count < kMoveTableRows) {
    OrderMoves moves(order, keys);
    MoveAlongCycles(query, first, start, count, moves, columnCount);
  } else if (keys.keyColumn(1) == 0) {
    TableMoves<1> moves(order, count, keys);
    MoveAlongCycles(query, first, start, count, moves, columnCount);
  } else {
    TableMoves<2> moves(order, count, keys);
    MoveAlongCycles(query, first, start, count, moves, columnCount);
  }
}

}  // namespace tindral
