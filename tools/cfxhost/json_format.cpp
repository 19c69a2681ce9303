#include "json_format.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "column_names.h"
#include "input_error.h"

namespace cfxhost {

namespace {

using nlohmann::json;

// Walks the text and records how far the parser has read, so that a callback can find where it
// stands and recover a number's text as written (the parser hands integers over as values).
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
  reference operator*() const { return *at_; }
  TrackingIterator& operator++() {
    ++at_;
    *furthest_ = at_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const TrackingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char** furthest_;
};

long LineAt(const std::string& bytes, std::size_t offset) {
  long line = 1;
  for (std::size_t i = 0; i < offset && i < bytes.size(); ++i) line += bytes[i] == '\n';
  return line;
}

// Builds the table from the parser's events, checking the shape as it goes. Returns false from
// an event to stop the parse at the first problem.
class QuerySax : public json::json_sax_t {
 public:
  QuerySax(const std::string& bytes, const std::string& fileName)
      : bytes_(bytes), fileName_(fileName), furthest_(bytes.data()) {}

  TrackingIterator Begin() { return {bytes_.data(), &furthest_}; }
  TrackingIterator End() { return {bytes_.data() + bytes_.size(), &furthest_}; }

  bool null() override { return Scalar(""); }
  bool boolean(bool value) override { return Scalar(value ? "true" : "false"); }
  bool number_integer(number_integer_t /*value*/) override { return Scalar(NumberAsWritten()); }
  bool number_unsigned(number_unsigned_t /*value*/) override { return Scalar(NumberAsWritten()); }
  bool number_float(number_float_t /*value*/, const string_t& text) override {
    return Scalar(text);
  }
  bool string(string_t& text) override {
    if (text.find('\0') != std::string::npos) return Fail("a text holds \\u0000");
    return Scalar(text);
  }
  bool binary(binary_t& /*value*/) override { return Fail("binary values are not texts"); }

  bool start_object(std::size_t /*size*/) override {
    if (where_ != Where::kTop) return Fail(NotAScalar("an object"));
    where_ = Where::kQuery;
    return true;
  }
  bool key(string_t& name) override {
    if (name == "COLUMNS") {
      if (sawColumns_) return Fail("COLUMNS appears twice");
      sawColumns_ = true;
      member_ = Member::kColumns;
    } else if (name == "DATA") {
      if (sawData_) return Fail("DATA appears twice");
      sawData_ = true;
      member_ = Member::kData;
    } else {
      return Fail("unknown member \"" + name + "\"; a query has COLUMNS and DATA");
    }
    return true;
  }
  bool end_object() override {
    where_ = Where::kDone;
    return true;
  }
  bool start_array(std::size_t /*size*/) override {
    switch (where_) {
      case Where::kQuery:
        where_ = member_ == Member::kColumns ? Where::kColumns : Where::kData;
        return true;
      case Where::kData:
        where_ = Where::kRow;
        table_.rows.emplace_back();
        rowLines_.push_back(LineAt(bytes_, Offset()));
        return true;
      case Where::kRow:
        return Fail(NotAScalar("an array"));
      default:
        return Fail("expected {\"COLUMNS\":[...],\"DATA\":[[...],...]}");
    }
  }
  bool end_array() override {
    where_ = where_ == Where::kRow ? Where::kData : Where::kQuery;
    return true;
  }

  bool parse_error(std::size_t position, const std::string& /*token*/,
                   const nlohmann::detail::exception& e) override {
    std::string what = e.what();
    // Keep the parser's reason, not its own prefix with the position we report ourselves.
    const std::size_t reason = what.find(": ", what.find("column"));
    if (reason != std::string::npos) what = what.substr(reason + 2);
    error_ = std::make_unique<InputError>("invalid JSON: " + what, fileName_,
                                          LineAt(bytes_, position > 0 ? position - 1 : 0));
    return false;
  }

  // The table, once the parse has succeeded; throws the first problem otherwise.
  QueryTable Finish(bool parsed) {
    if (error_) throw *error_;
    if (!parsed) throw InputError("invalid JSON", fileName_);
    if (!sawColumns_) throw InputError("the query has no COLUMNS", fileName_, 1);
    if (const std::string* repeated = RepeatedColumnName(table_.columns)) {
      throw InputError("column name \"" + *repeated + "\" repeats an earlier one (ignoring case)",
                       fileName_, 1);
    }
    for (std::size_t r = 0; r < table_.rows.size(); ++r) {
      if (table_.rows[r].size() != table_.columns.size()) {
        throw InputError("row " + std::to_string(r + 1) + " has " +
                             std::to_string(table_.rows[r].size()) + " cells, COLUMNS " +
                             std::to_string(table_.columns.size()),
                         fileName_, rowLines_[r]);
      }
    }
    return std::move(table_);
  }

 private:
  enum class Where { kTop, kQuery, kColumns, kData, kRow, kDone };
  enum class Member { kNone, kColumns, kData };

  std::size_t Offset() const { return static_cast<std::size_t>(furthest_ - bytes_.data()); }

  // A number's text: the parser has read one character past it, so it ends just before that.
  std::string NumberAsWritten() const {
    std::size_t end = Offset();
    if (end > 0 && end <= bytes_.size()) --end;
    std::size_t begin = end;
    while (begin > 0 &&
           std::string_view("0123456789+-.eE").find(bytes_[begin - 1]) != std::string_view::npos) {
      --begin;
    }
    return bytes_.substr(begin, end - begin);
  }

  std::string NotAScalar(const char* what) const {
    return std::string("a DATA cell is ") + what + ", not a text, number, boolean or null";
  }

  bool Scalar(std::string text) {
    switch (where_) {
      case Where::kColumns:
        table_.columns.push_back(std::move(text));
        return true;
      case Where::kRow:
        table_.rows.back().push_back(std::move(text));
        return true;
      case Where::kData:
        return Fail("a DATA row is not an array");
      default:
        return Fail("expected {\"COLUMNS\":[...],\"DATA\":[[...],...]}");
    }
  }

  bool Fail(const std::string& what) {
    if (!error_) error_ = std::make_unique<InputError>(what, fileName_, LineAt(bytes_, Offset()));
    return false;
  }

  const std::string& bytes_;
  const std::string& fileName_;
  const char* furthest_;
  Where where_ = Where::kTop;
  Member member_ = Member::kNone;
  bool sawColumns_ = false;
  bool sawData_ = false;
  QueryTable table_;
  std::vector<long> rowLines_;
  std::unique_ptr<InputError> error_;
};

// A JSON string for `text`, or an InputError naming where it stands when it is not UTF-8.
std::string Quoted(const std::string& text, const std::string& where) {
  try {
    return json(text).dump();
  } catch (const json::type_error&) {
    throw InputError(where + " is not valid UTF-8, which JSON cannot carry");
  }
}

}  // namespace

QueryTable ReadJson(const std::string& bytes, const std::string& fileName) {
  if (bytes.find_first_not_of(" \t\r\n") == std::string::npos) {
    throw InputError("the file is empty", fileName);
  }
  QuerySax sax(bytes, fileName);
  const bool parsed = json::sax_parse(sax.Begin(), sax.End(), &sax);
  return sax.Finish(parsed);
}

std::string WriteJson(const QueryTable& table) {
  std::string out = "{\"COLUMNS\":[";
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    if (c > 0) out += ',';
    out += Quoted(table.columns[c], "column name " + std::to_string(c + 1));
  }
  out += "],\"DATA\":[";
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    out += r == 0 ? "\n[" : ",\n[";
    for (std::size_t c = 0; c < table.rows[r].size(); ++c) {
      if (c > 0) out += ',';
      out +=
          Quoted(table.rows[r][c], "row " + std::to_string(r + 1) + ", column " + table.columns[c]);
    }
    out += ']';
  }
  out += table.rows.empty() ? "]}\n" : "\n]}\n";
  return out;
}

}  // namespace cfxhost
