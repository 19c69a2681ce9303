// cfxhost's JSON reader on any bytes: a clean error, or a table that its writer writes and the
// reader reads back exactly, and whose written form read and written again is the same bytes.

#include "formats/json_reader.h"
#include "formats/json_writer.h"
#include "fuzz/round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  ExpectCleanErrorOrRoundTrip({cfxhost::ReadJson, cfxhost::WriteJson}, bytes, size);
  return 0;
}
