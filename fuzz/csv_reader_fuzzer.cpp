// cfxhost's CSV reader on any bytes: a clean error, or a table that its writer writes and the
// reader reads back exactly, and whose written form read and written again is the same bytes.
// Bytes whose first is odd are instead turned into a table, written, and read back.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

#include "csv_format.h"
#include "input_error.h"
#include "mismatch.h"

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

void ExpectRoundTrip(const cfxhost::QueryTable& table) {
  const std::string written = cfxhost::WriteCsv(table);
  cfxhost::QueryTable back;
  try {
    back = cfxhost::ReadCsv(written, "written");
  } catch (const cfxhost::InputError& e) {
    std::fprintf(stderr, "%s\n", e.Report().c_str());
    Mismatch("the reader refused the writer's own output");
  }
  if (back.columns != table.columns || back.rows != table.rows) {
    Mismatch("a field changed on the way through the writer and the reader");
  }
  if (cfxhost::WriteCsv(back) != written) Mismatch("writing again gave other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size > 0 && (bytes[0] & 1) != 0) {
    FuzzedDataProvider data(bytes + 1, size - 1);
    const int columns = data.ConsumeIntegralInRange<int>(1, 4);
    cfxhost::QueryTable table;
    for (int c = 0; c < columns; ++c) table.columns.push_back("C" + std::to_string(c));
    for (int r = data.ConsumeIntegralInRange<int>(0, 6); r > 0; --r) {
      std::vector<std::string> row;
      for (int c = 0; c < columns; ++c) row.push_back(Field(data));
      table.rows.push_back(row);
    }
    ExpectRoundTrip(table);
    return 0;
  }
  cfxhost::QueryTable table;
  try {
    table = cfxhost::ReadCsv(std::string(reinterpret_cast<const char*>(bytes), size), "input");
  } catch (const cfxhost::InputError& e) {
    if (e.Report().find('\n') != std::string::npos) Mismatch("an error report spans lines");
    return 0;
  }
  ExpectRoundTrip(table);
  return 0;
}
