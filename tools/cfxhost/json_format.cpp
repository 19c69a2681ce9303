/*
 * Turns the JSON form of a query into a QueryTable and back. Reading feeds Boost.JSON's streaming
 * parser one line at a time, and its events drive a small state machine, so a misplaced value is
 * reported at the line it stands on. Checks that need the whole query, such as matching DATA to
 * COLUMNS, wait until the text has ended, since the members may come in any order. The reader also
 * notes which JSON kinds each text had in its column, and the writer looks them up to decide
 * whether a cell goes out bare or quoted.
 */
#include "json_format.h"

#include <boost/json/basic_parser_impl.hpp>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "column_names.h"
#include "input_error.h"
#include "text_encoding.h"
#include "text_match.h"

namespace cfxhost {

namespace {

namespace json = boost::json;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kShapes =
    "a query is {\"COLUMNS\":[...],\"DATA\":[[...],...]} or "
    "{\"COLUMNS\":[...],\"DATA\":{\"NAME\":[...],...}}";

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when it is not one
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t Utf8SequenceLength(std::string_view text) {
  // Reads without a bounds check, so `text` must hold at least one byte; bytes past the first are
  // read after the size test below has passed.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 followed by less than A0 would be an overlong form, and ED followed by more than 9F a
    // surrogate: ED A0 80 would be U+D800. The F0 and F4 limits below likewise shut out overlong
    // forms and values past U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceLength(text.substr(at));
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// Appends `text` as a JSON string; false, with `out` partly written, when it is not UTF-8.
bool AppendQuoted(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // A sequence beyond ASCII is copied whole and unescaped, so the switch below sees ASCII bytes
    // alone.
    if (byte >= 0x80) {
      const std::size_t length = Utf8SequenceLength(text.substr(at));
      if (length == 0) return false;
      out.append(text, at, length);
      at += length;
      continue;
    }
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xf];
        } else {
          out += static_cast<char>(byte);
        }
    }
    ++at;
  }
  out += '"';
  return true;
}

// Builds the table from the parser's events, checking the shape as it goes; the first problem is
// thrown as an InputError at the line being read.
class QueryHandler {
 public:
  // Boost.JSON's basic_parser takes its size limits from these constants in the handler; the
  // largest std::size_t leaves sizes unlimited in practice.
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);

  // Both arguments are kept as references: `line` is the caller's running counter, read anew at
  // each event, so both must outlive the handler.
  QueryHandler(const std::string& fileName, const long& line) : fileName_(fileName), line_(line) {}

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  // The parser needs the comment handlers to compile, but the default parse options reject
  // comments in the text.
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

  // Two objects are allowed: the query itself, and one as the value of DATA, which also settles
  // that the table is by columns. Misplaced does not return, so the default case needs no value.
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
    // Closing DATA's object goes back to the query's members; the other object that can be open is
    // the query, and closing it ends the text.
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
        // The reserve is just a hint: when DATA comes before COLUMNS, columns_ is still empty here
        // and the row grows as its cells arrive.
        rows_.emplace_back().reserve(columns_.size());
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
        // What remains is the end of COLUMNS or of DATA by rows, and both return to the query's
        // members.
        where_ = Where::kQuery;
    }
    return true;
  }

  // The parser may hand over a key in several pieces, at a line's end or around an escape for
  // example; they gather in text_ until on_key brings the last one.
  bool on_key_part(json::string_view part, std::size_t, json::error_code&) {
    text_.append(part.data(), part.size());
    return true;
  }
  bool on_key(json::string_view part, std::size_t, json::error_code&) {
    text_.append(part.data(), part.size());
    std::string name = TakeText();
    if (name.find('\0') != std::string::npos) Fail("a name holds \\u0000");
    // Inside DATA's object each key names a column. It is kept with its line and matched to
    // COLUMNS later, as COLUMNS may not have been read yet.
    if (where_ == Where::kDataColumns) {
      members_.push_back({std::move(name), line_, {}, {}});
      return true;
    }
    // The query's own members are matched with case, unlike column names: "columns" is refused as
    // unknown.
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
    return Scalar(TakeText(), kJsonText);
  }
  bool on_number_part(json::string_view part, json::error_code&) {
    text_.append(part.data(), part.size());
    return true;
  }
  // The converted value is ignored in favour of the source text, so 1.50 stays 1.50 and a long
  // number loses no digits. The flag tells Number whether the parser saw an integer, which matters
  // for ROWCOUNT alone.
  bool on_int64(std::int64_t, json::string_view part, json::error_code&) {
    return Number(part, true);
  }
  bool on_uint64(std::uint64_t, json::string_view part, json::error_code&) {
    return Number(part, true);
  }
  bool on_double(double, json::string_view part, json::error_code&) { return Number(part, false); }
  bool on_bool(bool value, json::error_code&) {
    if (where_ == Where::kColumns) Fail("a column name is a boolean, not a text");
    return Scalar(value ? "true" : "false", kJsonBoolean);
  }
  bool on_null(json::error_code&) {
    if (where_ == Where::kColumns) Fail("a column name is null, not a text");
    // Null shares the empty text with "", so the recorded kind is what lets the writer tell them
    // apart.
    return Scalar("", kJsonNull);
  }

  // The table, once the whole text has been read.
  QueryTable Finish() {
    if (!sawColumns_) throw InputError("the query has no COLUMNS", fileName_, 1);
    if (!sawData_) throw InputError("the query has no DATA", fileName_, 1);
    // Checked before any row is made, so that a count alone cannot claim memory.
    if (columns_.empty() && rowCount_ && *rowCount_ != 0) {
      throw InputError(
          "ROWCOUNT is " + std::to_string(*rowCount_) + ", but a query without columns has no rows",
          fileName_, rowCountLine_);
    }
    if (columns_.empty() && !rows_.empty()) {
      throw InputError("DATA has rows, but a query without columns has none", fileName_,
                       rowLines_[0]);
    }
    // This comes before RowsOfColumns, whose map keeps just the first of two names that fold
    // alike.
    if (const std::string* repeated = RepeatedColumnName(columns_)) {
      throw InputError("column name \"" + *repeated + "\" repeats an earlier one (ignoring case)",
                       fileName_, columnsLine_);
    }
    QueryTable table;
    table.shape = shape_;
    // From here on the names are read from table.columns, because columns_ has been moved from.
    table.columns = std::move(columns_);
    table.kinds.resize(table.columns.size());
    if (shape_ == JsonShape::kColumns) {
      table.rows = RowsOfColumns(table.columns, table.kinds);
    } else {
      for (std::size_t r = 0; r < rows_.size(); ++r) {
        // The width is checked for all rows before the kinds are spread over columns below, where
        // one short row would shift each later cell into the wrong column.
        if (rows_[r].size() != table.columns.size()) {
          throw InputError("row " + std::to_string(r + 1) + " has " +
                               std::to_string(rows_[r].size()) + " cells, COLUMNS " +
                               std::to_string(table.columns.size()),
                           fileName_, rowLines_[r]);
        }
      }
      if (rowCount_ && *rowCount_ != rows_.size()) {
        throw InputError("ROWCOUNT is " + std::to_string(*rowCount_) + ", DATA has " +
                             std::to_string(rows_.size()) + " rows",
                         fileName_, rowCountLine_);
      }
      // Every row has one cell per column now, so the cells' kinds come in row order.
      std::vector<bool> onlyTexts(table.columns.size(), true);
      // A width of 0 never reaches the divisions below: rows without columns were refused above,
      // so cellKinds_ is then empty.
      const std::size_t width = table.columns.size();
      // cellKinds_ is one flat list in row order: with a width of 3, entry 7 is row 7 / 3 = 2,
      // column 7 % 3 = 1, both counted from 0.
      for (std::size_t k = 0; k < cellKinds_.size(); ++k) {
        if (cellKinds_[k] != kJsonText) onlyTexts[k % width] = false;
      }
      for (std::size_t k = 0; k < cellKinds_.size(); ++k) {
        // A column of texts alone keeps an empty map, which the writer takes to mean that each
        // cell is quoted, and which spares an entry per distinct text.
        if (onlyTexts[k % width]) continue;
        // Kinds are ORed per text, not stored per row: a column holding both 5 and "5" ends up
        // with one entry carrying both bits.
        table.kinds[k % width][rows_[k / width][k % width]] |= cellKinds_[k];
      }
      // The rows are moved last, since the loop above uses their texts as keys.
      table.rows = std::move(rows_);
      table.rowLines = std::move(rowLines_);
    }
    return table;
  }

 private:
  // Where is the innermost container being read, with kTop before the query and kDone after it. In
  // kQuery, Member says whose value comes next, so the two together decide what an event may be.
  enum class Where { kTop, kQuery, kColumns, kDataRows, kRow, kDataColumns, kColumnValues, kDone };
  enum class Member { kNone, kColumns, kData, kRowCount };

  // One member of DATA by columns, with where it stands.
  struct ColumnMember {
    std::string name;
    long line;
    std::vector<std::string> values;
    std::vector<unsigned char> kinds;  // each value's JsonKind
  };

  [[noreturn]] void Fail(const std::string& what) const {
    throw InputError(what, fileName_, line_);
  }
  // Chooses the message from the state at the time of the event, so it must be called before
  // where_ changes. In kDataColumns, members_ is not empty, because a key precedes each value.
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

  // Refuses a repeated member and makes it the current one, so that the value that follows is
  // taken as its own.
  void Claim(Member member, bool& seen, const std::string& name) {
    if (seen) Fail(name + " appears twice");
    seen = true;
    member_ = member;
  }

  std::string TakeText() {
    std::string text = std::move(text_);
    // A moved-from string has an unspecified value, and the next token is appended to text_, so it
    // must be emptied.
    text_.clear();
    return text;
  }

  // Joins the last piece of a number to those on_number_part gathered, then takes it as the row
  // count or as a cell.
  bool Number(json::string_view part, bool integer) {
    text_.append(part.data(), part.size());
    if (where_ == Where::kQuery && member_ == Member::kRowCount) {
      const std::string count = TakeText();
      // Eighteen digits at most reach 999999999999999999, which fits in 64 bits, so stoull cannot
      // overflow. A fraction or an exponent arrives as a double and is refused even when its value
      // is whole, as 1e3 is.
      if (!integer || count[0] == '-' || count.size() > 18) {
        Fail("ROWCOUNT " + count + " is not a count of rows");
      }
      rowCount_ = std::stoull(count);
      return true;
    }
    if (where_ == Where::kColumns) Fail("a column name is a number, not a text");
    return Scalar(TakeText(), kJsonNumber);
  }

  bool Scalar(std::string text, JsonKind kind) {
    switch (where_) {
      case Where::kColumns:
        columns_.push_back(std::move(text));
        return true;
      case Where::kRow:
        rows_.back().push_back(std::move(text));
        // Pushed together with the cell, so that entry k of cellKinds_ belongs to the k-th cell
        // read; Finish relies on that.
        cellKinds_.push_back(kind);
        return true;
      case Where::kColumnValues:
        members_.back().values.push_back(std::move(text));
        members_.back().kinds.push_back(kind);
        return true;
      default:
        // A scalar standing where a container or a count belongs ends here, such as DATA set to
        // null or a bare text in place of a row.
        Misplaced("a value");
    }
  }

  // DATA by columns turned into rows: every column of COLUMNS has exactly one member, matched by
  // name ignoring ASCII case, and every member the same length.
  std::vector<std::vector<std::string>> RowsOfColumns(const std::vector<std::string>& columns,
                                                      std::vector<ColumnKinds>& kinds) {
    // Keys are folded to one case, so a DATA member "id" finds the column "Id"; the table keeps
    // the spelling of COLUMNS.
    std::map<std::string, std::size_t> columnOfName;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      columnOfName.emplace(standin::FoldAsciiCase(columns[c]), c);
    }
    // Puts the members in the order of COLUMNS, whatever their order in DATA. The pointers lead
    // into members_, which must not grow while they are in use.
    std::vector<ColumnMember*> memberOfColumn(columns.size(), nullptr);
    for (ColumnMember& member : members_) {
      const auto named = columnOfName.find(standin::FoldAsciiCase(member.name));
      if (named == columnOfName.end()) {
        throw InputError("DATA member \"" + member.name + "\" is not a column in COLUMNS",
                         fileName_, member.line);
      }
      if (memberOfColumn[named->second] != nullptr) {
        throw InputError("DATA member \"" + member.name + "\" repeats column \"" +
                             columns[named->second] + "\" (names ignore case)",
                         fileName_, member.line);
      }
      memberOfColumn[named->second] = &member;
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (memberOfColumn[c] == nullptr) {
        throw InputError("DATA has no member for column \"" + columns[c] + "\"", fileName_,
                         dataLine_);
      }
    }
    // ROWCOUNT decides the length when given, else the first column's values do; with neither,
    // there are no rows.
    std::size_t rowCount = rowCount_ ? static_cast<std::size_t>(*rowCount_) : 0;
    if (!rowCount_ && !memberOfColumn.empty()) rowCount = memberOfColumn[0]->values.size();
    for (const ColumnMember* member : memberOfColumn) {
      // Each member is measured before the rows are made, so an overstated ROWCOUNT fails here
      // instead of allocating that many rows.
      if (member->values.size() != rowCount) {
        const std::string expected =
            rowCount_ ? "ROWCOUNT " + std::to_string(rowCount)
                      : "\"" + memberOfColumn[0]->name + "\" " + std::to_string(rowCount);
        throw InputError("DATA member \"" + member->name + "\" has " +
                             std::to_string(member->values.size()) + " values, " + expected,
                         fileName_, member->line);
      }
    }
    // The kinds are noted while the values are still in place, as the loop that builds the rows
    // moves them out.
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const ColumnMember& member = *memberOfColumn[c];
      bool onlyTexts = true;
      for (unsigned char kind : member.kinds) onlyTexts = onlyTexts && kind == kJsonText;
      if (onlyTexts) continue;
      for (std::size_t r = 0; r < rowCount; ++r) kinds[c][member.values[r]] |= member.kinds[r];
    }
    std::vector<std::vector<std::string>> rows(rowCount);
    for (std::size_t r = 0; r < rowCount; ++r) {
      rows[r].reserve(columns.size());
      for (ColumnMember* member : memberOfColumn) rows[r].push_back(std::move(member->values[r]));
    }
    return rows;
  }

  const std::string& fileName_;
  const long& line_;
  Where where_ = Where::kTop;
  // Stays set after its value has been read, until the next key replaces it.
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
  std::vector<std::vector<std::string>> rows_;
  std::vector<long> rowLines_;
  std::vector<unsigned char> cellKinds_;  // the JsonKind of each cell of rows_, in row order
  std::vector<ColumnMember> members_;
};

// What is wrong at `at`, the byte where the parser stopped in `line`, said in the file's terms.
std::string ParseProblem(std::string_view line, std::size_t at, const json::error_code& ec) {
  // These two errors are about limits and not about the byte at `at`, so they are told apart by
  // code before the line is looked at.
  if (ec == json::error::exponent_overflow) return "a number's exponent is out of range";
  if (ec == json::error::too_deep) return "values nested too deeply";
  if (at >= line.size()) return "the file ends inside the query";
  // A text cannot span lines, so counting the line's quotes up to `at` tells whether it is in one.
  bool inText = false;
  for (std::size_t i = 0; i < at; ++i) {
    // Skips the character after a backslash, so an escaped quote does not count: in "a\"b the
    // second quote is passed over and the text is still open at b.
    if (line[i] == '\\' && inText) {
      ++i;
    } else if (line[i] == '"') {
      inText = !inText;
    }
  }
  const auto byte = static_cast<unsigned char>(line[at]);
  static const char kHex[] = "0123456789ABCDEF";
  const std::string hex = std::string("0x") + kHex[byte >> 4] + kHex[byte & 0xf];
  if (inText) {
    if (byte == '\n' || byte == '\r') return "a raw line break inside a text (write it as \\n)";
    if (byte < 0x20) return "a raw control byte " + hex + " inside a text (write it escaped)";
    if (byte >= 0x80) return "a text is not valid UTF-8";
    // Raw control bytes and bytes beyond ASCII are ruled out above, so a printable byte that stops
    // the parser within a text belongs to an escape.
    return "a bad escape in a text";
  }
  // A byte that does not print as ASCII is named in hex, so that the message stays readable.
  if (byte < 0x20 || byte >= 0x7f) return "unexpected byte " + hex;
  return std::string("unexpected '") + static_cast<char>(byte) + "'";
}

// The length of the line that starts at `from`, its line end (CRLF, LF or CR) included.
std::size_t LineLength(std::string_view bytes, std::size_t from) {
  std::size_t end = from;
  while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
  // The last line may lack a line end and then runs to the end of the bytes.
  if (end == bytes.size()) return end - from;
  // CRLF counts as one line end: for "ab\r\ncd" from 0 the length is 4, while a lone CR or LF adds
  // 1.
  const bool crlf = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
  return end + (crlf ? 2 : 1) - from;
}

}  // namespace

QueryTable ReadJson(const std::string& bytes, const std::string& fileName) {
  // Comes first, so that a UTF-16 or UTF-32 file gets advice on converting it and not a complaint
  // about a stray byte.
  RefuseWideText(bytes, fileName);
  std::string_view text = bytes;
  // The mark is not part of JSON and the parser would reject it, so it is dropped before parsing.
  if (text.substr(0, 3) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    throw InputError("the file is empty", fileName);
  }
  long line = 1;
  // The arguments after the options go to the handler's constructor, which binds to `line`; the
  // loop's ++line is therefore seen by later events.
  json::basic_parser<QueryHandler> parser(json::parse_options{}, fileName, line);
  // Fed a line at a time, so that every event knows its line without counting from the start.
  std::size_t from = 0;
  for (; from < text.size() && !parser.done(); ++line) {
    const std::size_t length = LineLength(text, from);
    json::error_code ec;
    // True says that more text may follow, so a value left open at the line's end is no error yet.
    // `used` is how many bytes of this line the parser took, or where it stopped on an error.
    const std::size_t used = parser.write_some(true, text.data() + from, length, ec);
    if (ec) {
      throw InputError("invalid JSON: " + ParseProblem(text.substr(from, length), used, ec),
                       fileName, line);
    }
    if (parser.done()) {
      // The parser stops at the end of the query, so the rest of the file is checked here, and
      // whitespace alone is accepted.
      const std::size_t rest = text.find_first_not_of(" \t\r\n", from + used);
      if (rest != std::string_view::npos) {
        long restLine = line;
        for (std::size_t at = from; at < rest; ++at) {
          const bool crlf = text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
          restLine += (text[at] == '\n' || text[at] == '\r') && !crlf;
        }
        throw InputError("text after the end of the query", fileName, restLine);
      }
    }
    from += length;
  }
  // What the parser still holds (a number that ends the file, say) belongs to the last line.
  --line;
  json::error_code ec;
  // False says that the text is complete, which turns anything still open into an error; after a
  // finished query it changes nothing.
  parser.write_some(false, nullptr, 0, ec);
  if (ec) throw InputError("invalid JSON: the file ends inside the query", fileName, line);
  return parser.handler().Finish();
}

std::string WriteJson(const QueryTable& table) {
  // Row 0 stands for the column names, so cells pass their row number counted from 1.
  const auto quote = [](std::string& out, const std::string& text, std::size_t row,
                        const std::string& column) {
    if (AppendQuoted(out, text)) return;
    throw InputError(
        (row == 0 ? std::string("a column name") : "output row " + std::to_string(row)) +
        ", column " + column + " is not valid UTF-8, which JSON cannot carry");
  };
  // A cell keeps the kind its text was held with in its column, when that is one kind alone; a
  // text held with several kinds, or never held there (one the tag wrote), is a JSON text.
  const auto cell = [&](std::string& out, std::size_t r, std::size_t c) {
    const std::string& text = table.rows[r][c];
    // An empty map means that no cell here needs a look-up: the column held texts alone, or the
    // table did not come from JSON.
    if (c < table.kinds.size() && !table.kinds[c].empty()) {
      const auto held = table.kinds[c].find(text);
      const unsigned char kinds = held == table.kinds[c].end() ? 0 : held->second;
      // The comparison is with one kind exactly. If the column held both 1 and "1", the bits for
      // the text 1 equal neither constant, and its cells are quoted.
      if (kinds == kJsonNumber || kinds == kJsonBoolean) {
        out += text;
        return;
      }
      if (kinds == kJsonNull) {
        out += "null";
        return;
      }
    }
    quote(out, text, r + 1, table.columns[c]);
  };
  std::string out;
  if (table.shape == JsonShape::kColumns)
    out += "{\"ROWCOUNT\":" + std::to_string(table.rows.size()) + ",";
  else
    out += '{';
  out += "\"COLUMNS\":[";
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    if (c > 0) out += ',';
    quote(out, table.columns[c], 0, std::to_string(c + 1));
  }
  if (table.shape == JsonShape::kColumns) {
    out += "],\"DATA\":{";
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      // The separator goes before each column but the first, so no comma trails the last one.
      out += c == 0 ? "\n" : ",\n";
      quote(out, table.columns[c], 0, std::to_string(c + 1));
      out += ":[";
      for (std::size_t r = 0; r < table.rows.size(); ++r) {
        if (r > 0) out += ',';
        cell(out, r, c);
      }
      out += ']';
    }
    // Without columns no line was begun, so the braces close on the same line and give "DATA":{}}.
    out += table.columns.empty() ? "}}\n" : "\n}}\n";
    return out;
  }
  out += "],\"DATA\":[";
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    out += r == 0 ? "\n[" : ",\n[";
    for (std::size_t c = 0; c < table.rows[r].size(); ++c) {
      if (c > 0) out += ',';
      cell(out, r, c);
    }
    out += ']';
  }
  // As above, an empty list closes on its own line as "DATA":[]}.
  out += table.rows.empty() ? "]}\n" : "\n]}\n";
  return out;
}

// Applies the test AppendQuoted makes as it writes, but before any output exists, and so can name
// the input file and line where WriteJson names an output row.
void CheckJsonCanCarry(const QueryTable& table, const std::string& fileName) {
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    if (!IsUtf8(table.columns[c])) {
      throw InputError(
          "column name " + std::to_string(c + 1) + " is not valid UTF-8, which JSON cannot carry",
          fileName, 1);
    }
  }
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    for (std::size_t c = 0; c < table.rows[r].size(); ++c) {
      if (IsUtf8(table.rows[r][c])) continue;
      const long line = r < table.rowLines.size() ? table.rowLines[r] : 0;
      throw InputError(
          "column " + table.columns[c] + " is not valid UTF-8, which JSON cannot carry", fileName,
          line);
    }
  }
}

}  // namespace cfxhost
