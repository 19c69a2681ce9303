#include "csv_format.h"

#include <csv.h>

#include <cstring>
#include <memory>

#include "column_names.h"
#include "input_error.h"

namespace cfxhost {

namespace {

// Nothing counts as a blank to trim, so leading and trailing blanks stay in the field.
int NoSpace(unsigned char /*byte*/) { return 0; }

// What libcsv's callbacks build, with where in the file they are.
struct CsvBuilder {
  explicit CsvBuilder(const std::string& name) : fileName(name) {}

  const std::string& fileName;
  QueryTable table;
  std::vector<std::string> record;
  long line = 1;            // the line being fed to the parser
  long recordLine = 0;      // the line where the current record's first field ended
  long nextRecordLine = 1;  // the line after the one where the last record ended
  bool sawHeader = false;
  std::unique_ptr<InputError> error;  // the first problem; parsing stops there

  void Fail(const std::string& what, long where) {
    if (!error) error = std::make_unique<InputError>(what, fileName, where);
  }
};

void OnField(void* bytes, std::size_t length, void* data) {
  auto& builder = *static_cast<CsvBuilder*>(data);
  if (builder.record.empty()) builder.recordLine = builder.line;
  const char* text = bytes == nullptr ? "" : static_cast<const char*>(bytes);
  if (std::memchr(text, '\0', length) != nullptr) {
    builder.Fail("a field holds a NUL byte, which a text cannot", builder.line);
  }
  builder.record.emplace_back(text, length);
}

void OnRecordEnd(int /*terminator*/, void* data) {
  auto& builder = *static_cast<CsvBuilder*>(data);
  if (!builder.sawHeader) {
    builder.table.columns = std::move(builder.record);
    builder.sawHeader = true;
    if (const std::string* repeated = RepeatedColumnName(builder.table.columns)) {
      builder.Fail("column name \"" + *repeated + "\" repeats an earlier one (ignoring case)",
                   builder.recordLine);
    }
  } else {
    if (builder.record.size() != builder.table.columns.size()) {
      builder.Fail("row has " + std::to_string(builder.record.size()) + " fields, the header " +
                       std::to_string(builder.table.columns.size()),
                   builder.recordLine);
    }
    builder.table.rows.push_back(std::move(builder.record));
  }
  builder.record.clear();
  builder.nextRecordLine = builder.line + 1;
}

// Owns a libcsv parser.
class CsvParser {
 public:
  CsvParser() {
    if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::bad_alloc();
    csv_set_space_func(&parser_, NoSpace);
  }
  ~CsvParser() { csv_free(&parser_); }
  CsvParser(const CsvParser&) = delete;
  CsvParser& operator=(const CsvParser&) = delete;

  csv_parser* get() { return &parser_; }

 private:
  csv_parser parser_{};
};

bool NeedsQuotes(const std::string& field, bool onlyField) {
  if (field.empty()) return onlyField;
  return field.find_first_of(",\"\r\n") != std::string::npos;
}

void AppendRecord(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& field = fields[i];
    if (!NeedsQuotes(field, fields.size() == 1)) {
      out += field;
      continue;
    }
    out += '"';
    for (char c : field) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += "\r\n";
}

}  // namespace

QueryTable ReadCsv(const std::string& bytes, const std::string& fileName) {
  CsvBuilder builder(fileName);
  CsvParser parser;
  // Fed a line at a time, so that every callback knows its line.
  for (std::size_t start = 0; start < bytes.size() && !builder.error;) {
    std::size_t end = bytes.find('\n', start);
    end = end == std::string::npos ? bytes.size() : end + 1;
    const std::size_t length = end - start;
    if (csv_parse(parser.get(), bytes.data() + start, length, OnField, OnRecordEnd, &builder) !=
        length) {
      builder.Fail(std::string("malformed CSV: ") + csv_strerror(csv_error(parser.get())),
                   builder.line);
    }
    ++builder.line;
    start = end;
  }
  if (!builder.error && csv_fini(parser.get(), OnField, OnRecordEnd, &builder) != 0) {
    builder.Fail("malformed CSV: a quoted field is not closed", builder.nextRecordLine);
  }
  if (builder.error) throw *builder.error;
  if (!builder.sawHeader) throw InputError("the file is empty: no header row", fileName);
  return std::move(builder.table);
}

std::string WriteCsv(const QueryTable& table) {
  std::string out;
  AppendRecord(out, table.columns);
  for (const auto& row : table.rows) AppendRecord(out, row);
  return out;
}

}  // namespace cfxhost
