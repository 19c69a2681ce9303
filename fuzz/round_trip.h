#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "errors/errors.h"
#include "formats/query_table.h"
#include "fuzz/mismatch.h"

// One of cfxhost's query file formats, as its reader and writer.
struct QueryFormat {
  cfxhost::QueryTable (*read)(const std::string& bytes, const std::string& fileName);
  std::string (*write)(const cfxhost::QueryTable& table);
};

// The writer writes `table`, the reader reads it back exactly, and writing again gives the same
// bytes.
inline void ExpectRoundTrip(const QueryFormat& format, const cfxhost::QueryTable& table) {
  std::string written;
  try {
    written = format.write(table);
  } catch (const cfxhost::BadUseOrInput&) {
    Mismatch("the writer refused what the reader accepted");
  }
  cfxhost::QueryTable back;
  try {
    back = format.read(written, "written");
  } catch (const cfxhost::BadUseOrInput& e) {
    std::fprintf(stderr, "%s\n", e.Report().c_str());
    Mismatch("the reader refused the writer's own output");
  }
  if (back.columns != table.columns || back.cells.Rows() != table.cells.Rows()) {
    Mismatch("a cell changed on the way through the writer and the reader");
  }
  if (back.byteOrderMark != table.byteOrderMark || back.shape != table.shape) {
    Mismatch("the byte-order mark or the shape changed on the way through");
  }
  if (format.write(back) != written) Mismatch("writing again gave other bytes");
}

// Any bytes read: a clean one-line error, or a table that survives the round trip.
inline void ExpectCleanErrorOrRoundTrip(const QueryFormat& format, const std::uint8_t* bytes,
                                        std::size_t size) {
  cfxhost::QueryTable table;
  try {
    table = format.read(std::string(reinterpret_cast<const char*>(bytes), size), "input");
  } catch (const cfxhost::BadUseOrInput& e) {
    if (e.Report().find('\n') != std::string::npos) Mismatch("an error report spans lines");
    return;
  }
  ExpectRoundTrip(format, table);
}
