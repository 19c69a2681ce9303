#pragma once

#include <string>

#include "formats/byte_sink.h"
#include "formats/own_threads.h"
#include "formats/query_table.h"

namespace cfxhost {

// The table's shape, a row (or a column) per line, each cell of the kind its text was read with
// (see ColumnKinds), else a JSON string. Throws BadUseOrInput naming the output row and column of a
// text that is not valid UTF-8; CheckJsonCanWrite finds that first, before any byte is written.
// Both may work on `threads`; the bytes, and the text told of, are the same as on one.
void WriteJson(const QueryTable& table, ByteSink& out, const OwnThreads& threads = {});
std::string WriteJson(const QueryTable& table);
void CheckJsonCanWrite(const QueryTable& table, const OwnThreads& threads = {});

}  // namespace cfxhost
