#include "formats/json_reader.h"

#include <boost/json/basic_parser_impl.hpp>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "errors/errors.h"
#include "formats/column_names.h"
#include "formats/text_encoding.h"
#include "host/ascii_case.h"

namespace cfxhost {

namespace {

namespace json = boost::json;

constexpr const char* kShapes =
    "a query is {\"COLUMNS\":[...],\"DATA\":[[...],...]} or "
    "{\"COLUMNS\":[...],\"DATA\":{\"NAME\":[...],...}}";

// Builds the table from the parser's events, checking the shape as it goes; the first problem is
// thrown as an BadUseOrInput at the line being read.
class QueryHandler {
 public:
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);

  QueryHandler(const std::string& fileName, const long& line) : fileName_(fileName), line_(line) {}

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

  bool on_object_begin(json::error_code&) {
    switch (where_) {
      case Where::kTop:
        where_ = Where::kQuery;
        return true;
      case Where::kQuery:
        if (member_ != Member::kData) Misplaced("an object");
        shape_ = JsonShape::kColumns;
        dataLine_ = line_;
        where_ = Where::kDataColumns;
        return true;
      default:
        Misplaced("an object");
    }
  }
  bool on_object_end(std::size_t, json::error_code&) {
    where_ = where_ == Where::kDataColumns ? Where::kQuery : Where::kDone;
    return true;
  }
  bool on_array_begin(json::error_code&) {
    switch (where_) {
      case Where::kQuery:
        if (member_ == Member::kColumns) {
          where_ = Where::kColumns;
        } else if (member_ == Member::kData) {
          dataLine_ = line_;
          where_ = Where::kDataRows;
        } else {
          Misplaced("an array");
        }
        return true;
      case Where::kDataRows:
        rowSizes_.push_back(0);
        rowLines_.push_back(line_);
        where_ = Where::kRow;
        return true;
      case Where::kDataColumns:
        where_ = Where::kColumnValues;
        return true;
      default:
        Misplaced("an array");
    }
  }
  bool on_array_end(std::size_t, json::error_code&) {
    switch (where_) {
      case Where::kRow:
        where_ = Where::kDataRows;
        break;
      case Where::kColumnValues:
        where_ = Where::kDataColumns;
        break;
      default:
        where_ = Where::kQuery;
    }
    return true;
  }

  bool on_key_part(json::string_view part, std::size_t, json::error_code&) {
    text_.append(part.data(), part.size());
    return true;
  }
  bool on_key(json::string_view part, std::size_t, json::error_code&) {
    text_.append(part.data(), part.size());
    std::string name = TakeText();
    if (name.find('\0') != std::string::npos) Fail("a name holds \\u0000");
    if (where_ == Where::kDataColumns) {
      members_.push_back({std::move(name), line_, values_.cellCount(), 0});
      return true;
    }
    if (name == "COLUMNS") {
      Claim(Member::kColumns, sawColumns_, name);
      columnsLine_ = line_;
    } else if (name == "DATA") {
      Claim(Member::kData, sawData_, name);
    } else if (name == "ROWCOUNT") {
      Claim(Member::kRowCount, sawRowCount_, name);
      rowCountLine_ = line_;
    } else {
      Fail("unknown member \"" + name + "\"; a query has COLUMNS, DATA and ROWCOUNT");
    }
    return true;
  }

  bool on_string_part(json::string_view part, std::size_t, json::error_code&) {
    text_.append(part.data(), part.size());
    return true;
  }
  bool on_string(json::string_view part, std::size_t, json::error_code&) {
    text_.append(part.data(), part.size());
    if (text_.find('\0') != std::string::npos) Fail("a text holds \\u0000");
    Scalar(text_, kJsonText);
    text_.clear();
    return true;
  }
  bool on_number_part(json::string_view part, json::error_code&) {
    text_.append(part.data(), part.size());
    return true;
  }
  bool on_int64(std::int64_t, json::string_view part, json::error_code&) {
    return Number(part, true);
  }
  bool on_uint64(std::uint64_t, json::string_view part, json::error_code&) {
    return Number(part, true);
  }
  bool on_double(double, json::string_view part, json::error_code&) { return Number(part, false); }
  bool on_bool(bool value, json::error_code&) {
    if (where_ == Where::kColumns) Fail("a column name is a boolean, not a text");
    Scalar(value ? "true" : "false", kJsonBoolean);
    return true;
  }
  bool on_null(json::error_code&) {
    if (where_ == Where::kColumns) Fail("a column name is null, not a text");
    Scalar("", kJsonNull);
    return true;
  }

  // The table, once the whole text has been read.
  QueryTable Finish() {
    if (!sawColumns_) throw BadUseOrInput("the query has no COLUMNS", fileName_, 1);
    if (!sawData_) throw BadUseOrInput("the query has no DATA", fileName_, 1);
    // Checked before any row is made, so that a count alone cannot claim memory.
    if (columns_.empty() && rowCount_ && *rowCount_ != 0) {
      throw BadUseOrInput(
          "ROWCOUNT is " + std::to_string(*rowCount_) + ", but a query without columns has no rows",
          fileName_, rowCountLine_);
    }
    if (columns_.empty() && !rowSizes_.empty()) {
      throw BadUseOrInput("DATA has rows, but a query without columns has none", fileName_,
                          rowLines_[0]);
    }
    if (const std::string* repeated = RepeatedColumnName(columns_)) {
      throw BadUseOrInput(
          "column name \"" + *repeated + "\" repeats an earlier one (ignoring case)", fileName_,
          columnsLine_);
    }
    QueryTable table;
    table.shape = shape_;
    table.columns = std::move(columns_);
    table.kinds.resize(table.columns.size());
    const std::size_t width = table.columns.size();
    if (shape_ == JsonShape::kColumns) {
      table.cells = RowsOfColumns(table.columns, table.kinds);
      return table;
    }
    for (std::size_t r = 0; r < rowSizes_.size(); ++r) {
      if (rowSizes_[r] != width) {
        throw BadUseOrInput("row " + std::to_string(r + 1) + " has " +
                                std::to_string(rowSizes_[r]) + " cells, COLUMNS " +
                                std::to_string(width),
                            fileName_, rowLines_[r]);
      }
    }
    if (rowCount_ && *rowCount_ != rowSizes_.size()) {
      throw BadUseOrInput("ROWCOUNT is " + std::to_string(*rowCount_) + ", DATA has " +
                              std::to_string(rowSizes_.size()) + " rows",
                          fileName_, rowCountLine_);
    }
    // Every row has one cell per column now, so the cells' kinds come in row order.
    const std::size_t rows = rowSizes_.size();
    for (std::size_t c = 0; c < width; ++c) {
      table.kinds[c] = ColumnKinds::Of(
          rows, [&](std::size_t r) { return std::string_view(rows_.Text(r * width + c)); },
          [&](std::size_t r) { return cellKinds_[r * width + c]; });
    }
    rows_.SetWidth(width);
    table.cells = std::move(rows_);
    return table;
  }

 private:
  enum class Where { kTop, kQuery, kColumns, kDataRows, kRow, kDataColumns, kColumnValues, kDone };
  enum class Member { kNone, kColumns, kData, kRowCount };

  // One member of DATA by columns, with where it stands: its values are `count` cells of
  // values_ from `first`.
  struct ColumnMember {
    std::string name;
    long line;
    std::size_t first;
    std::size_t count;
  };

  [[noreturn]] void Fail(const std::string& what) const {
    throw BadUseOrInput(what, fileName_, line_);
  }
  [[noreturn]] void Misplaced(const char* what) const {
    if (where_ == Where::kRow || where_ == Where::kColumnValues) {
      Fail(std::string("a DATA cell is ") + what + ", not a text, number, boolean or null");
    }
    if (where_ == Where::kColumns) Fail(std::string("a column name is ") + what);
    if (where_ == Where::kQuery) WrongMemberValue();
    if (where_ == Where::kDataRows) Fail("a DATA row is not an array");
    if (where_ == Where::kDataColumns) {
      Fail("DATA member \"" + members_.back().name + "\" is " + what + ", not an array of values");
    }
    Fail(std::string("expected a query here, found ") + what + "; " + kShapes);
  }

  // The value of the query's member being read is of the wrong kind.
  [[noreturn]] void WrongMemberValue() const {
    if (member_ == Member::kColumns) Fail("COLUMNS is not an array of names");
    if (member_ == Member::kData) Fail("DATA is neither an array of rows nor an object of columns");
    Fail("ROWCOUNT is not a count of rows");
  }

  void Claim(Member member, bool& seen, const std::string& name) {
    if (seen) Fail(name + " appears twice");
    seen = true;
    member_ = member;
  }

  std::string TakeText() {
    std::string text = std::move(text_);
    text_.clear();
    return text;
  }

  bool Number(json::string_view part, bool integer) {
    text_.append(part.data(), part.size());
    if (where_ == Where::kQuery && member_ == Member::kRowCount) {
      const std::string count = TakeText();
      if (!integer || count[0] == '-' || count.size() > 18) {
        Fail("ROWCOUNT " + count + " is not a count of rows");
      }
      rowCount_ = std::stoull(count);
      return true;
    }
    if (where_ == Where::kColumns) Fail("a column name is a number, not a text");
    Scalar(text_, kJsonNumber);
    text_.clear();
    return true;
  }

  void Scalar(std::string_view text, JsonKind kind) {
    switch (where_) {
      case Where::kColumns:
        columns_.emplace_back(text);
        return;
      case Where::kRow:
        rows_.Append(text);
        ++rowSizes_.back();
        cellKinds_.push_back(kind);
        return;
      case Where::kColumnValues:
        values_.Append(text);
        ++members_.back().count;
        valueKinds_.push_back(kind);
        return;
      default:
        Misplaced("a value");
    }
  }

  // DATA by columns turned into rows: every column of COLUMNS has exactly one member, matched by
  // name ignoring ASCII case, and every member the same length.
  standin::CellTexts RowsOfColumns(const std::vector<std::string>& columns,
                                   std::vector<ColumnKinds>& kinds) {
    std::map<std::string, std::size_t> columnOfName;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      columnOfName.emplace(standin::LowerAscii(columns[c]), c);
    }
    std::vector<ColumnMember*> memberOfColumn(columns.size(), nullptr);
    for (ColumnMember& member : members_) {
      const auto named = columnOfName.find(standin::LowerAscii(member.name));
      if (named == columnOfName.end()) {
        throw BadUseOrInput("DATA member \"" + member.name + "\" is not a column in COLUMNS",
                            fileName_, member.line);
      }
      if (memberOfColumn[named->second] != nullptr) {
        throw BadUseOrInput("DATA member \"" + member.name + "\" repeats column \"" +
                                columns[named->second] + "\" (names ignore case)",
                            fileName_, member.line);
      }
      memberOfColumn[named->second] = &member;
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (memberOfColumn[c] == nullptr) {
        throw BadUseOrInput("DATA has no member for column \"" + columns[c] + "\"", fileName_,
                            dataLine_);
      }
    }
    std::size_t rowCount = rowCount_ ? static_cast<std::size_t>(*rowCount_) : 0;
    if (!rowCount_ && !memberOfColumn.empty()) rowCount = memberOfColumn[0]->count;
    for (const ColumnMember* member : memberOfColumn) {
      if (member->count != rowCount) {
        const std::string expected =
            rowCount_ ? "ROWCOUNT " + std::to_string(rowCount)
                      : "\"" + memberOfColumn[0]->name + "\" " + std::to_string(rowCount);
        throw BadUseOrInput("DATA member \"" + member->name + "\" has " +
                                std::to_string(member->count) + " values, " + expected,
                            fileName_, member->line);
      }
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::size_t first = memberOfColumn[c]->first;
      kinds[c] = ColumnKinds::Of(
          rowCount, [&](std::size_t r) { return std::string_view(values_.Text(first + r)); },
          [&](std::size_t r) { return valueKinds_[first + r]; });
    }
    // The members' values, laid row after row in place. With one member per column, each as
    // long as the rest, that is a permutation of the values.
    const std::size_t width = columns.size();
    values_.Reorder([&](std::size_t i) { return memberOfColumn[i % width]->first + i / width; },
                    width);
    return std::move(values_);
  }

  const std::string& fileName_;
  const long& line_;
  Where where_ = Where::kTop;
  Member member_ = Member::kNone;
  JsonShape shape_ = JsonShape::kRows;
  bool sawColumns_ = false;
  bool sawData_ = false;
  bool sawRowCount_ = false;
  long columnsLine_ = 1;
  long dataLine_ = 1;
  long rowCountLine_ = 1;
  std::optional<unsigned long long> rowCount_;
  std::string text_;
  std::vector<std::string> columns_;
  // DATA by rows: the cells one after another, and each row's length and first line.
  standin::CellTexts rows_;
  std::vector<std::size_t> rowSizes_;
  std::vector<long> rowLines_;
  std::vector<unsigned char> cellKinds_;  // the JsonKind of each cell of rows_, in row order
  // DATA by columns: every member's values one after another, and each value's JsonKind.
  std::vector<ColumnMember> members_;
  standin::CellTexts values_;
  std::vector<unsigned char> valueKinds_;
};

// What is wrong at `at`, the byte where the parser stopped in `line`, said in the file's terms.
std::string ParseProblem(std::string_view line, std::size_t at, const json::error_code& ec) {
  if (ec == json::error::exponent_overflow) return "a number's exponent is out of range";
  if (ec == json::error::too_deep) return "values nested too deeply";
  if (at >= line.size()) return "the file ends inside the query";
  // A text cannot span lines, so counting the line's quotes up to `at` tells whether it is in one.
  bool inText = false;
  for (std::size_t i = 0; i < at; ++i) {
    if (line[i] == '\\' && inText) {
      ++i;
    } else if (line[i] == '"') {
      inText = !inText;
    }
  }
  const auto byte = static_cast<unsigned char>(line[at]);
  const std::string hex =
      std::string("0x") + kUpperHexDigits[byte >> 4] + kUpperHexDigits[byte & 0xf];
  if (inText) {
    if (byte == '\n' || byte == '\r') return "a raw line break inside a text (write it as \\n)";
    if (byte < 0x20) return "a raw control byte " + hex + " inside a text (write it escaped)";
    if (byte >= 0x80) return "a text is not valid UTF-8";
    return "a bad escape in a text";
  }
  if (byte < 0x20 || byte >= 0x7f) return "unexpected byte " + hex;
  return std::string("unexpected '") + static_cast<char>(byte) + "'";
}

// The length of the line that starts at `from`, its line end (CRLF, LF or CR) included.
std::size_t LineLength(std::string_view bytes, std::size_t from) {
  std::size_t end = from;
  while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
  if (end == bytes.size()) return end - from;
  const bool crlf = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
  return end + (crlf ? 2 : 1) - from;
}

}  // namespace

QueryTable ReadJson(const std::string& bytes, const std::string& fileName) {
  RefuseWideText(bytes, fileName);
  std::string_view text = bytes;
  if (text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
    text.remove_prefix(kUtf8ByteOrderMark.size());
  }
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    throw BadUseOrInput("the file is empty", fileName);
  }
  long line = 1;
  json::basic_parser<QueryHandler> parser(json::parse_options{}, fileName, line);
  // Fed a line at a time, so that every event knows its line without counting from the start.
  std::size_t from = 0;
  for (; from < text.size() && !parser.done(); ++line) {
    const std::size_t length = LineLength(text, from);
    json::error_code ec;
    const std::size_t used = parser.write_some(true, text.data() + from, length, ec);
    if (ec) {
      throw BadUseOrInput("invalid JSON: " + ParseProblem(text.substr(from, length), used, ec),
                          fileName, line);
    }
    if (parser.done()) {
      const std::size_t rest = text.find_first_not_of(" \t\r\n", from + used);
      if (rest != std::string_view::npos) {
        // The line the extra text stands on: lines are told apart as the loop tells them.
        long restLine = line;
        for (std::size_t at = from; at + LineLength(text, at) <= rest; at += LineLength(text, at)) {
          ++restLine;
        }
        throw BadUseOrInput("text after the end of the query", fileName, restLine);
      }
    }
    from += length;
  }
  // What the parser still holds (a number that ends the file, say) belongs to the last line.
  --line;
  json::error_code ec;
  parser.write_some(false, nullptr, 0, ec);
  if (ec) throw BadUseOrInput("invalid JSON: the file ends inside the query", fileName, line);
  return parser.handler().Finish();
}

}  // namespace cfxhost
