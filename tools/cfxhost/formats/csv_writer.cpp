/*
 * Turns a table into CSV bytes: an optional byte-order mark, one record of column names, then one
 * record per row. Names and cells go through the same record writer, which asks for each field
 * whether it needs quotes. The names go straight to the sink, while the rows are formatted in
 * ranges into separate texts.
 */
#include "formats/csv_writer.h"

#include <string>
#include <string_view>

#include "formats/rows_in_parallel.h"
#include "formats/text_encoding.h"

namespace cfxhost {

namespace {

bool NeedsQuotes(std::string_view field, bool onlyField, bool firstOfFile, char delimiter) {
  // An empty field alone in its record would otherwise leave a blank line.
  if (field.empty()) return onlyField;
  if (firstOfFile && field.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) return true;
  for (const char c : field) {
    if (c == delimiter || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

// Appends one record, each field quoted only when it must be.
template <class Out, class FieldAt>
void AppendRecord(Out& out, std::size_t count, FieldAt fieldAt, char delimiter,
                  bool firstOfFile) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.Append(delimiter);
    const std::string_view field = fieldAt(i);
    if (!NeedsQuotes(field, count == 1, firstOfFile && i == 0, delimiter)) {
      out.Append(field);
      continue;
    }
    out.Append('"');
    // Each pass copies up to and including a quote, then adds a second one: a"b goes out as a",
    // then ", then b, giving "a""b" with the outer quotes.
    for (std::size_t from = 0;;) {
      const std::size_t quote = field.find('"', from);
      if (quote == std::string_view::npos) {
        out.Append(field.substr(from));
        break;
      }
      out.Append(field.substr(from, quote + 1 - from));
      out.Append('"');
      from = quote + 1;
    }
    out.Append('"');
  }
  out.Append("\r\n");
}

}  // namespace

void WriteCsv(const QueryTable& table, char delimiter, ByteSink& out,
              const OwnThreads& threads) {
  if (table.byteOrderMark) out.Append(kUtf8ByteOrderMark);
  // After a written mark the first name no longer starts the file, so it needs no quotes for
  // beginning with those same bytes.
  AppendRecord(
      out, table.columns.size(), [&](std::size_t c) { return std::string_view(table.columns[c]); },
      delimiter, !table.byteOrderMark);
  const standin::CellTexts& cells = table.cells;
  const std::size_t width = table.columns.size();
  // Ranges may be formatted at the same time, so the callback only reads the table and writes to
  // the text it is given.
  FormatRows(
      cells.rowCount(),
      [&](std::size_t begin, std::size_t end, std::string& text) {
        TextOut chunk{text};
        for (std::size_t r = begin; r < end; ++r) {
          cells.PrefetchRow(r + kWriterRowsAhead);
          AppendRecord(
              chunk, width, [&](std::size_t c) { return std::string_view(cells.Text(r, c)); },
              delimiter, false);
        }
      },
      threads, out);
}

std::string WriteCsv(const QueryTable& table, char delimiter) {
  std::string bytes;
  ByteSink sink([&](const char* piece, std::size_t size) {
    bytes.append(piece, size);
    return true;
  });
  WriteCsv(table, delimiter, sink);
  // The overload above leaves the sink unfinished, so that is done here before the bytes are
  // returned.
  sink.Finish();
  return bytes;
}

}  // namespace cfxhost
