// cfxhost's JSON reader on any bytes: a clean error, or a table that its writer writes and the
// reader reads back exactly, and whose written form read and written again is the same bytes.

#include <cstdio>
#include <cstdlib>

#include "input_error.h"
#include "json_format.h"
#include "mismatch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  cfxhost::QueryTable table;
  try {
    table = cfxhost::ReadJson(std::string(reinterpret_cast<const char*>(bytes), size), "input");
  } catch (const cfxhost::InputError& e) {
    if (e.Report().find('\n') != std::string::npos) Mismatch("an error report spans lines");
    return 0;
  }
  std::string written;
  try {
    written = cfxhost::WriteJson(table);  // what was read as JSON is valid UTF-8
  } catch (const cfxhost::InputError&) {
    Mismatch("the writer refused what the reader accepted");
  }
  cfxhost::QueryTable back;
  try {
    back = cfxhost::ReadJson(written, "written");
  } catch (const cfxhost::InputError& e) {
    std::fprintf(stderr, "%s\n", e.Report().c_str());
    Mismatch("the reader refused the writer's own output");
  }
  if (back.columns != table.columns || back.rows != table.rows) {
    Mismatch("a cell changed on the way through the writer and the reader");
  }
  if (cfxhost::WriteJson(back) != written) Mismatch("writing again gave other bytes");
  return 0;
}
