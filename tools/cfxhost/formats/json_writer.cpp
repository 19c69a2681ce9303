#include "formats/json_writer.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "formats/own_threads.h"
#include "formats/rows_in_parallel.h"
#include "formats/text_encoding.h"
#include "formats/utf8.h"

namespace cfxhost {

namespace {

// Appends `text` as a JSON string, runs that need no escape at once; false, with `out` partly
// written, when it is not UTF-8.
template <class Out>
bool AppendQuoted(Out& out, std::string_view text) {
  out.Append('"');
  std::size_t run = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      const std::size_t length = Utf8SequenceLength(text.substr(at));
      if (length == 0) return false;
      at += length;
      continue;
    }
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      ++at;
      continue;
    }
    out.Append(text.substr(run, at - run));
    switch (byte) {
      case '"':
        out.Append("\\\"");
        break;
      case '\\':
        out.Append("\\\\");
        break;
      case '\b':
        out.Append("\\b");
        break;
      case '\f':
        out.Append("\\f");
        break;
      case '\n':
        out.Append("\\n");
        break;
      case '\r':
        out.Append("\\r");
        break;
      case '\t':
        out.Append("\\t");
        break;
      default:
        out.Append("\\u00");
        out.Append(kLowerHexDigits[byte >> 4]);
        out.Append(kLowerHexDigits[byte & 0xf]);
    }
    run = ++at;
  }
  out.Append(text.substr(run));
  out.Append('"');
  return true;
}

[[noreturn]] void NotUtf8(std::size_t row, const std::string& column) {
  throw BadUseOrInput(
      (row == 0 ? std::string("a column name") : "output row " + std::to_string(row)) +
      ", column " + column + " is not valid UTF-8, which JSON cannot carry");
}

// Writes one table as JSON, a row (or a column) per line, the rows formatted in chunks on
// `threads` as the CSV writer's are.
class JsonWriter {
 public:
  JsonWriter(const QueryTable& table, ByteSink& out, const OwnThreads& threads)
      : table_(table), out_(out), threads_(threads) {}

  void Write() {
    const std::size_t rows = table_.cells.rowCount();
    const std::size_t width = table_.columns.size();
    if (table_.shape == JsonShape::kColumns) {
      out_.Append("{\"ROWCOUNT\":" + std::to_string(rows) + ",");
    } else {
      out_.Append('{');
    }
    out_.Append("\"COLUMNS\":[");
    for (std::size_t c = 0; c < width; ++c) {
      if (c > 0) out_.Append(',');
      Name(c);
    }
    if (table_.shape == JsonShape::kColumns) {
      out_.Append("],\"DATA\":{");
      for (std::size_t c = 0; c < width; ++c) {
        out_.Append(c == 0 ? "\n" : ",\n");
        Name(c);
        out_.Append(":[");
        FormatRows(
            rows,
            [&](std::size_t begin, std::size_t end, std::string& text) {
              TextOut chunk{text};
              for (std::size_t r = begin; r < end; ++r) {
                if (r > 0) chunk.Append(',');
                LookAhead(r, c);
                Cell(chunk, r, c);
              }
            },
            threads_, out_);
        out_.Append(']');
      }
      out_.Append(width == 0 ? "}}\n" : "\n}}\n");
      return;
    }
    out_.Append("],\"DATA\":[");
    FormatRows(
        rows,
        [&](std::size_t begin, std::size_t end, std::string& text) {
          TextOut chunk{text};
          for (std::size_t r = begin; r < end; ++r) {
            table_.cells.PrefetchRow(r + kWriterRowsAhead);
            chunk.Append(r == 0 ? "\n[" : ",\n[");
            for (std::size_t c = 0; c < width; ++c) {
              if (c > 0) chunk.Append(',');
              LookAhead(r, c);
              Cell(chunk, r, c);
            }
            chunk.Append(']');
          }
        },
        threads_, out_);
    out_.Append(rows == 0 ? "]}\n" : "\n]}\n");
  }

 private:
  void Name(std::size_t c) {
    if (!AppendQuoted(out_, table_.columns[c])) NotUtf8(0, std::to_string(c + 1));
  }

  // Each cell's kind is asked for ahead of its look-up, in two steps (ColumnKinds::PrefetchFar
  // and PrefetchNear), so that the look-up finds what it reads in cache.
  static constexpr std::size_t kLookAhead = 16;
  // Called as row r is written: row r + kLookAhead is near, row r + 2 * kLookAhead far.
  void LookAhead(std::size_t r, std::size_t c) const {
    if (c >= table_.kinds.size() || table_.kinds[c].empty()) return;
    const std::size_t rows = table_.cells.rowCount();
    const std::size_t near = r + kLookAhead;
    if (near + kLookAhead < rows) {
      table_.kinds[c].PrefetchFar(table_.cells.Text(near + kLookAhead, c));
    }
    if (near < rows) table_.kinds[c].PrefetchNear(table_.cells.Text(near, c));
  }

  // A cell keeps the kind its text was held with in its column, when that is one kind alone; a
  // text held with several kinds, or never held there (one the tag wrote), is a JSON text.
  template <class Out>
  void Cell(Out& out, std::size_t r, std::size_t c) const {
    const char* const text = table_.cells.Text(r, c);
    if (c < table_.kinds.size() && !table_.kinds[c].empty()) {
      const unsigned char kinds = table_.kinds[c].KindsOf(text);
      if (kinds == kJsonNumber || kinds == kJsonBoolean) {
        out.Append(text);
        return;
      }
      if (kinds == kJsonNull) {
        out.Append("null");
        return;
      }
    }
    if (!AppendQuoted(out, text)) NotUtf8(r + 1, table_.columns[c]);
  }

  const QueryTable& table_;
  ByteSink& out_;
  const OwnThreads threads_;
};

}  // namespace

void WriteJson(const QueryTable& table, ByteSink& out, const OwnThreads& threads) {
  JsonWriter(table, out, threads).Write();
}

std::string WriteJson(const QueryTable& table) {
  std::string bytes;
  ByteSink sink([&](const char* piece, std::size_t size) {
    bytes.append(piece, size);
    return true;
  });
  WriteJson(table, sink);
  sink.Finish();
  return bytes;
}

void CheckJsonCanWrite(const QueryTable& table, const OwnThreads& threads) {
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    if (!IsUtf8(table.columns[c])) NotUtf8(0, std::to_string(c + 1));
  }
  // In blocks of rows on `threads`; the first text that fails, in row order, is the one told.
  constexpr std::size_t kBlockRows = 16384;
  const standin::CellTexts& cells = table.cells;
  const std::size_t blocks = (cells.rowCount() + kBlockRows - 1) / kBlockRows;
  const std::size_t none = cells.cellCount();
  std::vector<std::size_t> firstBad(blocks, none);
  RunJobs(
      blocks,
      [&](std::size_t block) {
        const std::size_t end = std::min(cells.rowCount(), (block + 1) * kBlockRows);
        for (std::size_t r = block * kBlockRows; r < end; ++r) {
          for (std::size_t c = 0; c < table.columns.size(); ++c) {
            if (IsUtf8(cells.Text(r, c))) continue;
            firstBad[block] = r * table.columns.size() + c;
            return;
          }
        }
      },
      threads);
  for (const std::size_t bad : firstBad) {
    if (bad != none) NotUtf8(bad / table.columns.size() + 1, table.columns[bad % table.columns.size()]);
  }
}

}  // namespace cfxhost
