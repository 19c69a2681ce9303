#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "formats/byte_sink.h"
#include "formats/own_threads.h"

namespace cfxhost {

// How many rows ahead a writer asks for the texts it will write. Not measured apart: a few
// rows' texts cover the wait of one read from memory.
constexpr std::size_t kWriterRowsAhead = 8;

// A chunk of rows, formatted into text of its own: appended to as a ByteSink is.
struct TextOut {
  std::string& text;
  void Append(std::string_view bytes) { text.append(bytes.data(), bytes.size()); }
  void Append(char byte) { text += byte; }
};

// Formats rows [0, rowCount) into `out`, in order, `format(begin, end, text)` appending the
// rows [begin, end) to `text`. With more than one thread and enough rows, chunks of rows are
// formatted on worker threads while the calling thread hands finished chunks to `out` in
// order: a few chunks are held at once, never the whole output. Rows at random places in memory
// (as a sort leaves them) are then read by several threads at once, so their waits overlap. An
// exception from `format` ends the workers and is thrown again here, once they have stopped.
void FormatRows(std::size_t rowCount,
                const std::function<void(std::size_t, std::size_t, std::string&)>& format,
                const OwnThreads& threads, ByteSink& out);

}  // namespace cfxhost
