#include "sort/apply_order.h"

#include <cstring>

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
// A key text rebuilt from its entry needs KeyTexts::textRoom() bytes: KeyColumn::textRoom() (9)
// for the sorter's key cells, whose longer texts are handed over as they are kept, and 1 for the
// tiny path's. This holds either without a heap block; a KeyTexts that needs more claims one.
constexpr std::size_t kInlineKeyText = 16;
// How many steps along a cycle the moves touch the key texts they will hand over, and ask for
// the entries that hold them, ahead. Against asking for the next step's entry alone, in
// interleaved rounds at 10^6 random rows (bench/results/2027-01-03-moves-trials.md): URLs 0.94
// and long paths 0.97 of the time, every round faster; e-mails, dates and department then
// e-mail within the rounds' spread. Texts asked for by a prefetch 4 steps ahead instead took
// 0.98 to 1.01, and 1 or 4 steps of touching were not timed in rounds.
constexpr int kTextsAhead = 2;
constexpr int kEntriesAhead = 4;

// The row kept aside while its cycle moves: its non-key texts, copied into one buffer that is
// reused from cycle to cycle, and its key texts taken from the kept key cells.
class KeptRow {
 public:
  // `keyText` (of keys.textRoom() bytes) is the moves' room for one key text, which the kept
  // row shares: it is written only while the moves are not using it.
  KeptRow(const KeyTexts& keys, int columnCount, char* keyText)
      : keys_(keys),
        columnCount_(columnCount),
        starts_(static_cast<std::size_t>(columnCount)),
        keyText_(keyText) {}

  // Reads row `row`, entry `index` of the range, claiming more room when it is longer than any
  // row before. Writes nothing.
  void Read(CCFXQuery* query, int row, std::size_t index) {
    index_ = index;
    std::size_t used = 0;
    for (int column = 1; column <= columnCount_; ++column) {
      if (keys_.Holds(index, column)) continue;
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
    const char* key = keys_.Text(index_, column, keyText_);
    return key != nullptr ? key : texts_.data() + starts_[static_cast<std::size_t>(column - 1)];
  }

  const KeyTexts& keys_;
  int columnCount_;
  std::size_t index_ = 0;
  SmallBuffer<std::size_t, kInlineColumns> starts_;  // where each non-key text starts in texts_
  SmallBuffer<char, kInlineBytes> texts_;
  char* keyText_;  // room for one key text at a time
};

// The position `steps` steps on from `from` along its cycle of `order`, or `stop` where the
// cycle reaches it first.
int StepsAlong(const int* order, int from, int steps, int stop) {
  for (int k = 0; k < steps && from != stop; ++k) from = order[from];
  return from;
}

}  // namespace

void ApplyOrder(CCFXQuery* query, int first, int* order, std::size_t count, const KeyTexts& keys,
                int columnCount) {
  std::size_t start = 0;
  while (start < count && order[start] == static_cast<int>(start)) ++start;
  if (start == count) return;  // every row is in place: nothing to claim
  // One key text at a time, for the moves and for the kept row alike.
  SmallBuffer<char, kInlineKeyText> keyText(keys.textRoom());
  KeptRow kept(keys, columnCount, keyText.data());
  for (; start < count; ++start) {
    if (order[start] == static_cast<int>(start)) continue;
    kept.Read(query, first + static_cast<int>(start), start);
    auto hole = static_cast<int>(start);
    try {
      // Fills each hole with the row that belongs there, until the row that belongs in the
      // hole is the kept one. A row is moved from a position no step has written yet, so its
      // key cells are those that were read for that position.
      // Two cursors run ahead along the cycle: the nearer touches the key texts the moves will
      // hand over kTextsAhead steps on, the farther asks for the entries that hold them
      // kEntriesAhead steps on. Those are random reads; made ahead, their waits overlap the
      // moves between. A cursor stops at the cycle's start.
      const int cycleStart = static_cast<int>(start);
      int textsAhead = StepsAlong(order, order[start], kTextsAhead, cycleStart);
      int entriesAhead = StepsAlong(order, order[start], kEntriesAhead, cycleStart);
      for (int next = order[start]; next != cycleStart;) {
        if (entriesAhead != cycleStart) {
          keys.Prefetch(static_cast<std::size_t>(entriesAhead));
          entriesAhead = order[entriesAhead];
          PrefetchAddress(&order[entriesAhead]);
        }
        if (textsAhead != cycleStart) {
          keys.TouchTexts(static_cast<std::size_t>(textsAhead));
          textsAhead = order[textsAhead];
        }
        for (int column = 1; column <= columnCount; ++column) {
          const char* key = keys.Text(static_cast<std::size_t>(next), column, keyText.data());
          query->SetData(first + hole, column,
                         key != nullptr ? key : query->GetData(first + next, column));
        }
        order[hole] = hole;
        hole = next;
        next = order[next];
      }
      kept.WriteTo(query, first + hole);
      order[hole] = hole;
    } catch (...) {
      kept.PutBackInto(query, first + hole);
      throw;
    }
  }
}

}  // namespace tindral
