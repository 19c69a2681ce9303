#pragma once

#include <string>

#include "formats/byte_sink.h"
#include "formats/query_table.h"

namespace cfxhost {

// The table's shape, a row (or a column) per line, each cell of the kind its text was read with
// (see ColumnKinds), else a JSON string. Throws BadUseOrInput naming the output row and column of a
// text that is not valid UTF-8; CheckJsonCanWrite finds that first, before any byte is written.
void WriteJson(const QueryTable& table, ByteSink& out);
std::string WriteJson(const QueryTable& table);
void CheckJsonCanWrite(const QueryTable& table);

}  // namespace cfxhost
