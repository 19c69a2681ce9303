#pragma once

#include <string>

#include "formats/byte_sink.h"
#include "formats/query_table.h"
#include "formats/rows_in_parallel.h"

namespace cfxhost {

// Canonical CSV: a field is quoted only when it holds the delimiter, a quote, a CR or an LF, when
// it is the only field of its row and empty, or when it would read back as a byte-order mark;
// quotes are doubled; lines end in CRLF. Begins with the byte-order mark when the table had one.
// The rows may be formatted on `threads`; the bytes are the same however many there are.
void WriteCsv(const QueryTable& table, char delimiter, ByteSink& out,
              const OwnThreads& threads = {});
std::string WriteCsv(const QueryTable& table, char delimiter = ',');

}  // namespace cfxhost
