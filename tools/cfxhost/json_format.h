#pragma once

#include <string>

#include "byte_sink.h"
#include "query_table.h"

namespace cfxhost {

// Reads the server's serialized-query shapes: by rows {"COLUMNS":[...],"DATA":[[...],...]} and by
// columns {"ROWCOUNT":n,"COLUMNS":[...],"DATA":{"NAME":[...],...}}, ROWCOUNT optional in both.
// Numbers keep their text as written, booleans become true and false, null the empty text.
// Every text read is valid UTF-8.
// Throws InputError naming `fileName` and the line for invalid JSON or UTF-8, a text holding
// \u0000, a cell that is not a scalar, a row or column of the wrong length, a DATA member that
// matches no column or repeats one, or a repeated column name (ignoring case).
QueryTable ReadJson(const std::string& bytes, const std::string& fileName);

// The table's shape, a row (or a column) per line, each cell of the kind its text was read with
// (see ColumnKinds), else a JSON string. Throws InputError naming the output row and column of a
// text that is not valid UTF-8; CheckJsonCanWrite finds that first, before any byte is written.
void WriteJson(const QueryTable& table, ByteSink& out);
std::string WriteJson(const QueryTable& table);
void CheckJsonCanWrite(const QueryTable& table);

}  // namespace cfxhost
