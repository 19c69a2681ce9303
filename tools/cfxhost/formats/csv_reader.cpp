// The CSV reader, in three parts:
//   1. StopBytes and CsvReader: one pass over a stretch of bytes, a record at a time, fields
//      straight into the cells;
//   2. reading in parts: where the rows are cut (PartStart), how many records a part can hold
//      (MostRecords), and the parts read on threads of cfxhost's own (ReadRowsInParts);
//   3. the entries, ReadCsvInParts and ReadCsv.

#include "formats/csv_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "formats/column_names.h"
#include "formats/text_encoding.h"
#include "formats/utf8.h"

namespace cfxhost {

namespace {

// The bytes at which a scan through a field stops to look: a table of them costs one load a
// byte, where comparing with each costs several. NUL is among them, since it also ends the
// file's bytes (a std::string's data ends in one), so no scan also compares with the end.
class StopBytes {
 public:
  explicit StopBytes(std::initializer_list<char> stops) {
    for (char c : stops) stops_[static_cast<unsigned char>(c)] = true;
    stops_[0] = true;
  }
  // The first stop byte at or after `at`, in a text that ends in NUL.
  const char* Next(const char* at) const {
    while (!stops_[static_cast<unsigned char>(*at)]) ++at;
    return at;
  }

 private:
  std::array<bool, 256> stops_{};
};

// One pass over the bytes, a record at a time, counting lines as it goes (CRLF, LF and CR each
// end one), so that every problem names the line where it is. Fields go straight into the
// table's cells: an unquoted field is copied once, from the file's bytes.
class CsvReader {
 public:
  // Reads the bytes [at, end), whose last byte is a line end or which end in NUL (as a
  // std::string's data does): every scan then stops before `end`.
  CsvReader(const char* at, const char* end, const std::string& fileName, char delimiter,
            bool utf8Only)
      : at_(at),
        end_(end),
        fileName_(fileName),
        delimiter_(delimiter),
        utf8Only_(utf8Only),
        plainStops_{delimiter, '\r', '\n', '"'},
        quotedStops_{'"', '\r', '\n'} {}

  // Reads the header record into a table with no rows; the rows follow at `at()`.
  QueryTable ReadHeader() {
    QueryTable table;
    if (std::string_view(at_, static_cast<std::size_t>(end_ - at_))
            .substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
      at_ += kUtf8ByteOrderMark.size();
      table.byteOrderMark = true;
    }
    if (at_ == end_) throw BadUseOrInput("the file is empty: no header row", fileName_);
    ReadRecord([&](std::string_view name, std::size_t index) {
      if (utf8Only_ && !IsUtf8(name)) {
        throw BadUseOrInput("column name " + std::to_string(index + 1) +
                                " is not valid UTF-8, which JSON cannot carry",
                            fileName_, 1);
      }
      table.columns.emplace_back(name);
    });
    if (const std::string* repeated = RepeatedColumnName(table.columns)) {
      throw BadUseOrInput(
          "column name \"" + *repeated + "\" repeats an earlier one (ignoring case)", fileName_, 1);
    }
    table.cells = standin::CellTexts(table.columns.size());
    return table;
  }

  // Reads every record up to the end as a row of `columns`, appending its fields to `cells`
  // (the table's cells, or a part of them).
  template <class Cells>
  void ReadRows(const std::vector<std::string>& columns, Cells& cells) {
    const std::size_t width = columns.size();
    while (at_ != end_) {
      const long recordLine = line_;
      std::size_t fields = 0;
      const bool blank = ReadRecord([&](std::string_view field, std::size_t index) {
        ++fields;
        if (index >= width) return;  // reported once the record's length is known
        if (utf8Only_ && !IsUtf8(field)) {
          throw BadUseOrInput(
              "column " + columns[index] + " is not valid UTF-8, which JSON cannot carry",
              fileName_, recordLine);
        }
        cells.Append(field);
      });
      if (fields != width) {
        if (blank) {
          throw BadUseOrInput(
              "a blank line where a row of " + std::to_string(width) + " fields was expected",
              fileName_, recordLine);
        }
        throw BadUseOrInput("row has " + Fields(fields) + ", the header " + std::to_string(width),
                            fileName_, recordLine);
      }
    }
  }

  const char* at() const { return at_; }
  void SetLine(long line) { line_ = line; }
  long line() const { return line_; }

 private:
  static std::string Fields(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " field" : " fields");
  }

  bool AtLineEnd() const { return at_ != end_ && (*at_ == '\r' || *at_ == '\n'); }

  // Steps over the line end at the read position; CRLF is one line end.
  void TakeLineEnd() {
    if (*at_ == '\r' && at_ + 1 != end_ && at_[1] == '\n') ++at_;
    ++at_;
    ++line_;
  }

  // Reads the fields of one record and the line end after it, if any, handing each field and its
  // place in the record to `take`. True when the record's line is blank.
  template <class Take>
  bool ReadRecord(Take take) {
    const char* const start = at_;
    for (std::size_t index = 0;; ++index) {
      bool holdsNul = false;
      const std::string_view field =
          at_ != end_ && *at_ == '"' ? QuotedField(holdsNul) : PlainField(holdsNul);
      if (holdsNul) {
        throw BadUseOrInput("a field holds a NUL byte, which a text cannot", fileName_, line_);
      }
      take(field, index);
      if (at_ == end_) return false;
      if (*at_ == delimiter_) {
        ++at_;
        continue;
      }
      const bool blank = at_ == start;
      TakeLineEnd();
      return blank;
    }
  }

  // The field up to the delimiter or the line end; `holdsNul` is set when a NUL byte is in it.
  std::string_view PlainField(bool& holdsNul) {
    const char* const start = at_;
    for (;;) {
      at_ = plainStops_.Next(at_);
      if (*at_ == '"') {
        throw BadUseOrInput(
            "a quote inside an unquoted field (quote the whole field and double the quote)",
            fileName_, line_);
      }
      if (*at_ != '\0' || at_ == end_) break;
      holdsNul = true;
      ++at_;
    }
    return std::string_view(start, static_cast<std::size_t>(at_ - start));
  }

  // The field's text, unquoted, in room of the reader's own: valid until the next field.
  // `holdsNul` is set when a NUL byte is in it.
  std::string_view QuotedField(bool& holdsNul) {
    const long openLine = line_;
    ++at_;  // the opening quote
    std::string& field = quoted_;
    field.clear();
    for (;;) {
      const char* const run = at_;
      at_ = quotedStops_.Next(at_);
      field.append(run, at_);
      if (*at_ == '\0' && at_ != end_) {
        holdsNul = true;
        field += '\0';
        ++at_;
        continue;
      }
      if (at_ == end_) {
        throw BadUseOrInput("a quoted field is never closed", fileName_, openLine);
      }
      if (*at_ == '"') {
        if (at_ + 1 != end_ && at_[1] == '"') {
          field += '"';
          at_ += 2;
          continue;
        }
        ++at_;  // the closing quote
        break;
      }
      // A line break inside the quotes is part of the field, and still a line of the file.
      const char* const lineEnd = at_;
      TakeLineEnd();
      field.append(lineEnd, at_);
    }
    if (at_ != end_ && *at_ != delimiter_ && !AtLineEnd()) {
      throw BadUseOrInput("text after a closing quote", fileName_, line_);
    }
    return field;
  }

  const char* at_;
  const char* const end_;
  const std::string& fileName_;
  const char delimiter_;
  const bool utf8Only_;
  long line_ = 1;
  std::string quoted_;
  const StopBytes plainStops_;
  const StopBytes quotedStops_;
};

// Reading in parts. A record starts after a line end that lies outside quotes, and in a file
// that reads without a problem every quote opens or closes a quoted field or is one of a
// doubled pair inside one, so a line end lies outside quotes exactly when an even number of
// quotes comes before it. The rows are cut at such line ends into parts of about equal size,
// each read on a thread of its own straight into a stretch of the table's cells, as long as its
// line ends allow records, and the stretches are then closed up.
//
// Bytes that do not read as CSV can mislead the cuts, so any failure of a part (a problem in its
// bytes, more records than its line ends allow, memory) sends the whole body back to one
// thread, which then finds the first problem as it would have anyway and names its line. No
// part's reading passes its end: a part starts and ends after line ends with an even number of
// quotes before them, so a reading that reaches its part's last byte without a problem is
// outside quotes there, at a line end, where its last record ends.

// Where the part after `from` starts: past the first line end at or after `from` that lies
// outside quotes, given whether `from` lies inside them; `end` when there is none.
const char* PartStart(const char* from, const char* end, bool insideQuotes) {
  for (const char* at = from; at != end; ++at) {
    if (*at == '"') {
      insideQuotes = !insideQuotes;
    } else if (*at == '\n' && !insideQuotes) {
      return at + 1;
    }
  }
  return end;
}

// At least the records in [begin, end): each ends at a line end (LF, CRLF or a CR alone), or at
// the end after a last line that has none.
std::size_t MostRecords(const char* begin, const char* end) {
  auto records = static_cast<std::size_t>(std::count(begin, end, '\n')) + 1;
  for (const char* at = begin; at != end; ++at) {
    at = static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(end - at)));
    if (at == nullptr) break;
    if (at + 1 == end || at[1] != '\n') ++records;
  }
  return records;
}

// Reads the rows [body, end) into `table`, whose header is read, in `parts` parts taken in turn
// by `threads`. False, with the table's cells left empty, when any part failed: the rows are
// then to be read on one thread.
bool ReadRowsInParts(const char* body, const char* end, const std::string& fileName,
                     char delimiter, bool utf8Only, QueryTable& table, std::size_t parts,
                     const OwnThreads& threads) {
  const std::size_t width = table.columns.size();
  const auto size = static_cast<std::size_t>(end - body);
  const auto stretch = [&](std::size_t k) { return body + size * k / parts; };
  try {
    std::vector<std::size_t> quotes(parts);
    RunJobs(
        parts,
        [&](std::size_t k) {
          quotes[k] = static_cast<std::size_t>(std::count(stretch(k), stretch(k + 1), '"'));
        },
        threads);
    std::vector<const char*> starts(parts + 1, end);
    starts[0] = body;
    std::size_t quotesBefore = 0;
    for (std::size_t k = 1; k < parts; ++k) {
      quotesBefore += quotes[k - 1];
      starts[k] = PartStart(stretch(k), end, quotesBefore % 2 == 1);
    }
    std::vector<std::size_t> room(parts);
    RunJobs(
        parts, [&](std::size_t k) { room[k] = MostRecords(starts[k], starts[k + 1]) * width; },
        threads);
    std::size_t cells = 0;
    for (const std::size_t r : room) cells += r;
    table.cells.MakeRoomForParts(cells);
    std::vector<standin::CellTexts::Part> filled;
    filled.reserve(parts);
    for (std::size_t k = 0, first = 0; k < parts; first += room[k], ++k) {
      filled.push_back(table.cells.StartPart(first, room[k]));
    }
    RunJobs(
        parts,
        [&](std::size_t k) {
          CsvReader(starts[k], starts[k + 1], fileName, delimiter, utf8Only)
              .ReadRows(table.columns, filled[k]);
        },
        threads);
    table.cells.JoinParts(filled);
    return true;
  } catch (...) {
    table.cells = standin::CellTexts(width);
    return false;
  }
}

}  // namespace

QueryTable ReadCsvInParts(const std::string& bytes, const std::string& fileName, char delimiter,
                          bool utf8Only, std::size_t parts, const OwnThreads& threads,
                          std::size_t* partsRead) {
  RefuseWideText(bytes, fileName);
  const char* const end = bytes.data() + bytes.size();
  CsvReader header(bytes.data(), end, fileName, delimiter, utf8Only);
  QueryTable table = header.ReadHeader();
  const char* const body = header.at();
  if (parts > 1 &&
      ReadRowsInParts(body, end, fileName, delimiter, utf8Only, table, parts, threads)) {
    if (partsRead != nullptr) *partsRead = parts;
    return table;
  }
  if (partsRead != nullptr) *partsRead = 1;
  CsvReader rows(body, end, fileName, delimiter, utf8Only);
  rows.SetLine(header.line());
  // Every field but the last ends in a delimiter or a line end, so the file's line ends bound
  // the rows and its bytes the cells: room is claimed once, never doubled on the way.
  const std::size_t width = table.columns.size();
  const auto lines = static_cast<std::size_t>(std::count(body, end, '\n'));
  table.cells = standin::CellTexts(width);
  table.cells.Reserve(std::min((lines + 1) * width, static_cast<std::size_t>(end - body) + 1));
  rows.ReadRows(table.columns, table.cells);
  return table;
}

QueryTable ReadCsv(const std::string& bytes, const std::string& fileName, char delimiter,
                   bool utf8Only, const OwnThreads& threads, std::size_t* partsRead) {
  const std::size_t parts =
      std::min<std::size_t>(threads.threads, bytes.size() / kLeastCsvBytesPerThread);
  return ReadCsvInParts(bytes, fileName, delimiter, utf8Only, parts, threads, partsRead);
}

}  // namespace cfxhost
