#include "formats/csv_reader.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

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
  CsvReader(const std::string& bytes, const std::string& fileName, char delimiter, bool utf8Only)
      : at_(bytes.data()),
        end_(bytes.data() + bytes.size()),
        fileName_(fileName),
        delimiter_(delimiter),
        utf8Only_(utf8Only),
        plainStops_{delimiter, '\r', '\n', '"'},
        quotedStops_{'"', '\r', '\n'} {}

  QueryTable Read() {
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
    const std::size_t width = table.columns.size();
    table.cells = standin::CellTexts(width);
    // Every field but the last ends in a delimiter or a line end, so the file's line ends bound
    // the rows and its bytes the cells: room is claimed once, never doubled on the way.
    const auto lines = static_cast<std::size_t>(std::count(at_, end_, '\n'));
    table.cells.Reserve(std::min((lines + 1) * width, static_cast<std::size_t>(end_ - at_) + 1));
    while (at_ != end_) {
      const long recordLine = line_;
      std::size_t fields = 0;
      const bool blank = ReadRecord([&](std::string_view field, std::size_t index) {
        ++fields;
        if (index >= width) return;  // reported once the record's length is known
        if (utf8Only_ && !IsUtf8(field)) {
          throw BadUseOrInput(
              "column " + table.columns[index] + " is not valid UTF-8, which JSON cannot carry",
              fileName_, recordLine);
        }
        table.cells.Append(field);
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
    return table;
  }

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

}  // namespace

QueryTable ReadCsv(const std::string& bytes, const std::string& fileName, char delimiter,
                   bool utf8Only) {
  RefuseWideText(bytes, fileName);
  return CsvReader(bytes, fileName, delimiter, utf8Only).Read();
}

}  // namespace cfxhost
