// cfxhost's CSV reader on any bytes: a clean error, or a table that its writer writes and the
// reader reads back exactly, and whose written form read and written again is the same bytes.
// Bytes whose first is odd are instead turned into a table, written, and read back. Bytes read
// in parts give the same table, or the same error, as read whole.

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "formats/csv_reader.h"
#include "formats/csv_writer.h"
#include "fuzz/round_trip.h"

namespace {

// Any bytes but NUL, with the quoting characters frequent.
std::string Field(FuzzedDataProvider& data) {
  std::string field;
  for (int n = data.ConsumeIntegralInRange<int>(0, 6); n > 0; --n) {
    char c = data.PickValueInArray({',', '"', '\r', '\n', ' ', 'a', 'Z', '\xff'});
    if (data.ConsumeBool()) c = static_cast<char>(data.ConsumeIntegralInRange<int>(1, 255));
    field += c;
  }
  return field;
}

const QueryFormat kCsv = {
    [](const std::string& bytes, const std::string& name) { return cfxhost::ReadCsv(bytes, name); },
    [](const cfxhost::QueryTable& table) { return cfxhost::WriteCsv(table); }};

// The table, or the error's report, that reading `bytes` in `parts` parts gives.
std::string ReadOutcome(const std::string& bytes, std::size_t parts) {
  try {
    const cfxhost::QueryTable table =
        cfxhost::ReadCsvInParts(bytes, "input", ',', false, parts, cfxhost::OwnThreads{});
    std::string outcome = "table";
    for (const std::string& name : table.columns) outcome += "|" + name;
    for (const auto& row : table.cells.Rows()) {
      outcome += "\n";
      for (const std::string& text : row) outcome += "|" + text;
    }
    return outcome;
  } catch (const cfxhost::BadUseOrInput& e) {
    return "error " + e.Report();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size > 0 && (bytes[0] & 1) != 0) {
    FuzzedDataProvider data(bytes + 1, size - 1);
    const int columns = data.ConsumeIntegralInRange<int>(1, 4);
    cfxhost::QueryTable table;
    table.byteOrderMark = data.ConsumeBool();
    for (int c = 0; c < columns; ++c) table.columns.push_back("C" + std::to_string(c));
    table.cells = standin::CellTexts(table.columns.size());
    for (int r = data.ConsumeIntegralInRange<int>(0, 6); r > 0; --r) {
      for (int c = 0; c < columns; ++c) table.cells.Append(Field(data));
    }
    ExpectRoundTrip(kCsv, table);
    return 0;
  }
  // Read again in parts, on this thread (the threads themselves are tested elsewhere), cut
  // where the first byte says.
  if (size > 0) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    if (ReadOutcome(text, 1) != ReadOutcome(text, 2 + bytes[0] % 7)) {
      Mismatch("reading in parts changed the outcome");
    }
  }
  ExpectCleanErrorOrRoundTrip(kCsv, bytes, size);
  return 0;
}
