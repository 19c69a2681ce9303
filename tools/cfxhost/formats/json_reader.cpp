// The JSON query reader, in three parts:
//   1. a count of rows from any integral JSON number (CountOf);
//   2. the parser's handler, which follows the query's shape and gathers its parts
//      (QueryHandler), failing at the first value out of place;
//   3. the entry (ReadJson), which runs the parser, words its problems with their line
//      (ParseProblem, LineLength) and hands the parts to json_query_table.

#include "formats/json_reader.h"

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "formats/json_query_parts.h"
#include "formats/text_encoding.h"

namespace cfxhost {

namespace {

namespace json = boost::json;

constexpr std::size_t kCountDigits = 18;  // below 2^63, whatever the platform's integers

// The count of rows that a JSON number's text stands for, in any of JSON's spellings of an
// integer (2, 2.0, 2.00, 2e0, 20e-1, 0.2E1), as JVM serializers write integral doubles; none
// when it is negative, not integral or past kCountDigits digits.
std::optional<unsigned long long> CountOf(const std::string& number) {
  const std::size_t exponentMark = number.find_first_of("eE");
  const std::string mantissa = number.substr(0, exponentMark);
  long long exponent = 0;
  if (exponentMark != std::string::npos) {
    const std::string power = number.substr(exponentMark + 1);
    const std::size_t digits = power.find_first_not_of("+-");
    if (power.size() - digits > 6) return std::nullopt;  // no count needs such a power
    exponent = std::stoll(power);
  }
  const std::size_t point = mantissa.find('.');
  const bool negative = mantissa[0] == '-';
  std::string digits = mantissa.substr(negative ? 1 : 0, point - (negative ? 1 : 0));
  if (point != std::string::npos) {
    const std::string fraction = mantissa.substr(point + 1);
    digits += fraction;
    exponent -= static_cast<long long>(fraction.size());
  }
  // Trailing zeros shifted into the exponent, leading ones dropped: the digits then stand
  // for the integer digits × 10^exponent.
  while (!digits.empty() && digits.back() == '0' && exponent < 0) {
    digits.pop_back();
    ++exponent;
  }
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.empty()) return 0;  // zero, in any spelling
  if (negative || exponent < 0) return std::nullopt;
  if (digits.size() + static_cast<std::size_t>(exponent) > kCountDigits) return std::nullopt;
  return std::stoull(digits + std::string(static_cast<std::size_t>(exponent), '0'));
}

// Follows the query's shape through the parser's events and gathers its parts; the first value
// out of place is thrown as a BadUseOrInput at the line being read.
class QueryHandler {
 public:
  // The parser requires its handler to declare these four limits; the largest size_t leaves sizes
  // bounded by memory alone.
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);

  // `textsMayHoldNul` false: no text can hold a NUL byte, so none is searched for one.
  QueryHandler(const std::string& fileName, const long& line, bool textsMayHoldNul)
      : fileName_(fileName), line_(line), textsMayHoldNul_(textsMayHoldNul) {}

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

  bool on_object_begin(json::error_code&) {
    switch (place_) {
      case JsonPlace::kTop:
        place_ = JsonPlace::kQuery;
        return true;
      case JsonPlace::kQuery:
        // Misplaced throws, so only an object given as DATA gets past this line.
        if (member_ != JsonMember::kData) Misplaced("an object");
        parts_.shape = JsonShape::kColumns;
        parts_.dataLine = line_;
        place_ = JsonPlace::kDataColumns;
        return true;
      default:
        Misplaced("an object");
    }
  }
  bool on_object_end(std::size_t, json::error_code&) {
    // Objects open at two places alone, the top and DATA, so one that ends is either DATA by
    // columns or the query itself.
    place_ = place_ == JsonPlace::kDataColumns ? JsonPlace::kQuery : JsonPlace::kDone;
    return true;
  }
  bool on_array_begin(json::error_code&) {
    switch (place_) {
      case JsonPlace::kQuery:
        if (member_ == JsonMember::kColumns) {
          place_ = JsonPlace::kColumns;
        } else if (member_ == JsonMember::kData) {
          parts_.dataLine = line_;
          place_ = JsonPlace::kDataRows;
        } else {
          Misplaced("an array");
        }
        return true;
      case JsonPlace::kDataRows:
        parts_.rowSizes.push_back(0);
        parts_.rowLines.push_back(line_);
        place_ = JsonPlace::kRow;
        return true;
      case JsonPlace::kDataColumns:
        place_ = JsonPlace::kColumnValues;
        return true;
      default:
        Misplaced("an array");
    }
  }
  bool on_array_end(std::size_t, json::error_code&) {
    switch (place_) {
      case JsonPlace::kRow:
        place_ = JsonPlace::kDataRows;
        break;
      case JsonPlace::kColumnValues:
        place_ = JsonPlace::kDataColumns;
        break;
      default:
        // This is the end of COLUMNS or of DATA by rows; both stand directly in the query.
        place_ = JsonPlace::kQuery;
    }
    return true;
  }

  bool on_key_part(json::string_view part, std::size_t, json::error_code&) {
    // A name, text or number may arrive in pieces. They gather in text_, the closing event adds
    // the last one, and text_ must be empty again before the next begins.
    text_.append(part.data(), part.size());
    return true;
  }
  bool on_key(json::string_view part, std::size_t, json::error_code&) {
    text_.append(part.data(), part.size());
    std::string name = TakeText();
    if (name.find('\0') != std::string::npos) Fail("a name holds \\u0000");
    if (place_ == JsonPlace::kDataColumns) {
      // The member's values start where those gathered so far end: after a first member of 3
      // values, the second has first 3. Its count starts at 0 and grows in Scalar.
      parts_.members.push_back({std::move(name), line_, parts_.values.cellCount(), 0});
      return true;
    }
    // Names match by exact case here, so "columns" is an unknown member, unlike the column names
    // inside DATA.
    if (name == "COLUMNS") {
      Claim(JsonMember::kColumns, parts_.sawColumns, name);
      parts_.columnsLine = line_;
    } else if (name == "DATA") {
      Claim(JsonMember::kData, parts_.sawData, name);
    } else if (name == "ROWCOUNT") {
      Claim(JsonMember::kRowCount, sawRowCount_, name);
      parts_.rowCountLine = line_;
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
    // Most texts come whole in this one call, and are taken from where the parser holds them.
    std::string_view whole(part.data(), part.size());
    if (!text_.empty()) {
      text_.append(part.data(), part.size());
      whole = text_;
    }
    if (textsMayHoldNul_ && whole.find('\0') != std::string_view::npos) {
      Fail("a text holds \\u0000");
    }
    Scalar(whole, kJsonText);
    text_.clear();
    return true;
  }
  bool on_number_part(json::string_view part, json::error_code&) {
    text_.append(part.data(), part.size());
    return true;
  }
  bool on_int64(std::int64_t, json::string_view part, json::error_code&) { return Number(part); }
  bool on_uint64(std::uint64_t, json::string_view part, json::error_code&) { return Number(part); }
  bool on_double(double, json::string_view part, json::error_code&) { return Number(part); }
  bool on_bool(bool value, json::error_code&) {
    if (place_ == JsonPlace::kColumns) Fail("a column name is a boolean, not a text");
    Scalar(value ? "true" : "false", kJsonBoolean);
    return true;
  }
  bool on_null(json::error_code&) {
    if (place_ == JsonPlace::kColumns) Fail("a column name is null, not a text");
    Scalar("", kJsonNull);
    return true;
  }

  // What was gathered, once the whole text has been read.
  JsonQueryParts TakeParts() { return std::move(parts_); }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw BadUseOrInput(what, fileName_, line_);
  }
  [[noreturn]] void Misplaced(const char* what) const {
    Fail(MisplacedJson(place_, member_, what,
                       parts_.members.empty() ? "" : parts_.members.back().name));
  }

  void Claim(JsonMember member, bool& seen, const std::string& name) {
    if (seen) Fail(name + " appears twice");
    seen = true;
    member_ = member;
  }

  std::string TakeText() {
    std::string text = std::move(text_);
    text_.clear();
    return text;
  }

  bool Number(json::string_view part) {
    text_.append(part.data(), part.size());
    if (place_ == JsonPlace::kQuery && member_ == JsonMember::kRowCount) {
      // JSON has one number type: a count may be written as any integral number.
      const std::string count = TakeText();
      const std::optional<unsigned long long> rows = CountOf(count);
      if (!rows) Fail("ROWCOUNT " + count + " is not a count of rows");
      parts_.rowCount = *rows;
      return true;
    }
    if (place_ == JsonPlace::kColumns) Fail("a column name is a number, not a text");
    Scalar(text_, kJsonNumber);
    text_.clear();
    return true;
  }

  void Scalar(std::string_view text, JsonKind kind) {
    switch (place_) {
      case JsonPlace::kColumns:
        parts_.columns.emplace_back(text);
        return;
      case JsonPlace::kRow:
        // Cell and kind are appended together, so cellKinds[i] is the kind of cell i. The array's
        // opening has already pushed the size raised here.
        parts_.rows.Append(text);
        ++parts_.rowSizes.back();
        parts_.cellKinds.push_back(kind);
        return;
      case JsonPlace::kColumnValues:
        parts_.values.Append(text);
        ++parts_.members.back().count;
        parts_.valueKinds.push_back(kind);
        return;
      default:
        // A bare value in DATA by rows, as in "DATA":[5], ends here with "a DATA row is not an
        // array".
        Misplaced("a value");
    }
  }

  const std::string& fileName_;
  const long& line_;
  const bool textsMayHoldNul_;
  // One place does the work of a stack, since each nested place has a single parent to return to.
  JsonPlace place_ = JsonPlace::kTop;
  JsonMember member_ = JsonMember::kNone;
  bool sawRowCount_ = false;
  std::string text_;
  JsonQueryParts parts_;
};

// What is wrong at `at`, the byte where the parser stopped in `line`, said in the file's terms.
std::string ParseProblem(std::string_view line, std::size_t at, const json::error_code& ec) {
  if (ec == json::error::exponent_overflow) return "a number's exponent is out of range";
  if (ec == json::error::too_deep) return "values nested too deeply";
  // This also keeps line[at] below within the line.
  if (at >= line.size()) return "the file ends inside the query";
  // A text cannot span lines, so counting the line's quotes up to `at` tells whether it is in one.
  bool inText = false;
  for (std::size_t i = 0; i < at; ++i) {
    if (line[i] == '\\' && inText) {
      // The escaped character is skipped, so the \" in "a\"b" does not count as the end of the
      // text.
      ++i;
    } else if (line[i] == '"') {
      inText = !inText;
    }
  }
  // Unsigned, so that bytes from 0x80 up compare as such and the shift gives a digit index from 0
  // to 15.
  const auto byte = static_cast<unsigned char>(line[at]);
  const std::string hex =
      std::string("0x") + kUpperHexDigits[byte >> 4] + kUpperHexDigits[byte & 0xf];
  if (inText) {
    // Line breaks are control bytes too, so they must be tested first to get their own advice.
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
  // For "ab\r\n" from 0, end is 2 and the length 4; counting CR and LF apart would number one line
  // as two.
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
  // The parser refuses a raw control byte in a text, so a NUL reaches one only by the escape
  // \u0000: without those six bytes in the file, no text is searched for it.
  const bool textsMayHoldNul = text.find("\\u0000") != std::string_view::npos;
  json::basic_parser<QueryHandler> parser(json::parse_options{}, fileName, line, textsMayHoldNul);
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
  return AssembleJsonQuery(parser.handler().TakeParts(), fileName);
}

}  // namespace cfxhost
