// cfxhost's JSON reader on any bytes: a clean error, or a table that its writer writes and the
// reader reads back exactly, and whose written form read and written again is the same bytes.

#include "json_format.h"
#include "round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  ExpectCleanErrorOrRoundTrip({cfxhost::ReadJson, cfxhost::WriteJson}, bytes, size);
  return 0;
}
