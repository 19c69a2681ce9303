/*
 * Converts between CSV bytes and a QueryTable. Reading moves a single position forward through the
 * bytes: Read takes the header, whose length fixes the width of the rows, then calls ReadRecord
 * until the end, and each record is split by PlainField and QuotedField, which stop at a delimiter
 * or line end without consuming it. TakeLineEnd is the one place that counts lines, so every line
 * end must pass through it. Writing quotes just those fields that would otherwise read back
 * differently.
 */
#include "csv_format.h"

#include <cstring>
#include <string_view>

#include "column_names.h"
#include "input_error.h"
#include "text_encoding.h"

namespace cfxhost {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One pass over the bytes, a record at a time, counting lines as it goes (CRLF, LF and CR each
// end one), so that every problem names the line where it is.
class CsvReader {
 public:
  CsvReader(const std::string& bytes, const std::string& fileName, char delimiter)
      : at_(bytes.data()),
        end_(bytes.data() + bytes.size()),
        fileName_(fileName),
        delimiter_(delimiter) {}

  QueryTable Read() {
    QueryTable table;
    if (std::string_view(at_, static_cast<std::size_t>(end_ - at_)).substr(0, 3) ==
        kByteOrderMark) {
      at_ += kByteOrderMark.size();
      table.byteOrderMark = true;
    }
    // Tested after the byte order mark is skipped, so a file holding nothing else counts as empty
    // too.
    if (at_ == end_) throw InputError("the file is empty: no header row", fileName_);
    ReadRecord(table.columns);
    if (const std::string* repeated = RepeatedColumnName(table.columns)) {
      throw InputError("column name \"" + *repeated + "\" repeats an earlier one (ignoring case)",
                       fileName_, 1);
    }
    const std::size_t width = table.columns.size();
    std::vector<std::string> record;
    while (at_ != end_) {
      // Taken before the record is read, since line ends, including those inside quotes, move
      // line_ on.
      const long recordLine = line_;
      const bool blank = ReadRecord(record);
      // A blank line reads as one empty field, so in a one-column table it is an ordinary row and
      // only with other widths an error.
      if (record.size() != width) {
        if (blank) {
          throw InputError(
              "a blank line where a row of " + std::to_string(width) + " fields was expected",
              fileName_, recordLine);
        }
        throw InputError(
            "row has " + Fields(record.size()) + ", the header " + std::to_string(width), fileName_,
            recordLine);
      }
      table.rows.push_back(std::move(record));
      table.rowLines.push_back(recordLine);
      // The vector was moved from; a fresh one with room for the whole row avoids regrowing field
      // by field.
      record = {};
      record.reserve(width);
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
    // Needs a CR or LF at the read position. The bound is checked before looking ahead, as a CR
    // may be the file's last byte.
    if (*at_ == '\r' && at_ + 1 != end_ && at_[1] == '\n') ++at_;
    ++at_;
    ++line_;
  }

  // Reads the fields of one record and the line end after it, if any. True when the record's
  // line is blank.
  bool ReadRecord(std::vector<std::string>& record) {
    record.clear();
    const char* const start = at_;
    for (;;) {
      // After a trailing delimiter this still adds a field, so "a," at the end of the file gives
      // two, the second empty.
      record.push_back(at_ != end_ && *at_ == '"' ? QuotedField() : PlainField());
      if (std::memchr(record.back().data(), '\0', record.back().size()) != nullptr) {
        throw InputError("a field holds a NUL byte, which a text cannot", fileName_, line_);
      }
      if (at_ == end_) return false;
      if (*at_ == delimiter_) {
        ++at_;
        continue;
      }
      // A line holding just "" has moved the position, so it is not blank although its field is
      // empty.
      const bool blank = at_ == start;
      TakeLineEnd();
      return blank;
    }
  }

  std::string PlainField() {
    const char* const start = at_;
    while (at_ != end_ && *at_ != delimiter_ && *at_ != '\r' && *at_ != '\n') {
      if (*at_ == '"') {
        throw InputError(
            "a quote inside an unquoted field (quote the whole field and double the quote)",
            fileName_, line_);
      }
      ++at_;
    }
    return std::string(start, at_);
  }

  std::string QuotedField() {
    // An unclosed quote swallows the rest of the file, so the error names the line where it
    // opened, not the last one.
    const long openLine = line_;
    ++at_;  // the opening quote
    std::string field;
    for (;;) {
      const char* const run = at_;
      while (at_ != end_ && *at_ != '"' && *at_ != '\r' && *at_ != '\n') ++at_;
      field.append(run, at_);
      if (at_ == end_) {
        throw InputError("a quoted field is never closed", fileName_, openLine);
      }
      if (*at_ == '"') {
        // A doubled quote stands for one: "a""b" adds a, then a quote, then b, and the single
        // quote after b closes the field.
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
      // Steps over the line end for the count, then the same bytes are copied unchanged, so CRLF
      // in a field stays CRLF.
      TakeLineEnd();
      field.append(lineEnd, at_);
    }
    // Even a blank between the closing quote and the delimiter is refused, rather than dropped.
    if (at_ != end_ && *at_ != delimiter_ && !AtLineEnd()) {
      throw InputError("text after a closing quote", fileName_, line_);
    }
    return field;
  }

  // These point into the caller's bytes, and fileName_ refers to the caller's string, so the
  // reader must not outlive either.
  const char* at_;
  const char* const end_;
  const std::string& fileName_;
  const char delimiter_;
  long line_ = 1;
};

bool NeedsQuotes(std::string_view field, bool onlyField, bool firstOfFile, char delimiter) {
  // An empty field standing alone would make a blank line, so it is written as "".
  if (field.empty()) return onlyField;
  // Unquoted at the very start, these bytes would be taken for the file's own mark and lost on
  // reading.
  if (firstOfFile && field.substr(0, 3) == kByteOrderMark) return true;
  for (const char c : field) {
    if (c == delimiter || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

void AppendRecord(std::string& out, const std::vector<std::string>& fields, char delimiter,
                  bool firstOfFile) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += delimiter;
    const std::string& field = fields[i];
    if (!NeedsQuotes(field, fields.size() == 1, firstOfFile && i == 0, delimiter)) {
      out += field;
      continue;
    }
    out += '"';
    // Each round copies up to and including the next quote, then adds a second. For a"b it appends
    // a", then ", then b, giving a""b.
    for (std::size_t from = 0;;) {
      const std::size_t quote = field.find('"', from);
      out.append(field, from, quote == std::string::npos ? std::string::npos : quote + 1 - from);
      if (quote == std::string::npos) break;
      out += '"';
      from = quote + 1;
    }
    out += '"';
  }
  out += "\r\n";
}

}  // namespace

QueryTable ReadCsv(const std::string& bytes, const std::string& fileName, char delimiter) {
  RefuseWideText(bytes, fileName);
  return CsvReader(bytes, fileName, delimiter).Read();
}

std::string WriteCsv(const QueryTable& table, char delimiter) {
  std::string out;
  if (table.byteOrderMark) out += kByteOrderMark;
  // When the mark has been written, the reader strips that one alone, so the first name needs no
  // quotes to protect a mark of its own.
  AppendRecord(out, table.columns, delimiter, !table.byteOrderMark);
  for (const auto& row : table.rows) AppendRecord(out, row, delimiter, false);
  return out;
}

}  // namespace cfxhost
