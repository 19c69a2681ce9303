// cfxhost's CSV reader on any bytes: a clean error, or a table that its writer writes and the
// reader reads back exactly, and whose written form read and written again is the same bytes.
// Bytes whose first is odd are instead turned into a table, written, and read back.

#include <fuzzer/FuzzedDataProvider.h>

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
  ExpectCleanErrorOrRoundTrip(kCsv, bytes, size);
  return 0;
}
