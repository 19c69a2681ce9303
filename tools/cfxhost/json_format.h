#pragma once

#include <string>

#include "query_table.h"

namespace cfxhost {

// Reads the server's serialized-query shapes: by rows {"COLUMNS":[...],"DATA":[[...],...]} and by
// columns {"ROWCOUNT":n,"COLUMNS":[...],"DATA":{"NAME":[...],...}}, ROWCOUNT optional in both.
// Numbers keep their text as written, booleans become true and false, null the empty text.
// Throws InputError naming `fileName` and the line for invalid JSON or UTF-8, a text holding
// \u0000, a cell that is not a scalar, a row or column of the wrong length, a DATA member that
// matches no column or repeats one, or a repeated column name (ignoring case).
QueryTable ReadJson(const std::string& bytes, const std::string& fileName);

// The table's shape with every cell a JSON string, a row (or a column) per line. Throws
// InputError naming the output row and column of a text that is not valid UTF-8.
std::string WriteJson(const QueryTable& table);

// Throws InputError naming `fileName` and the input line of the first text in the table that
// JSON cannot carry (one that is not valid UTF-8), so that it is reported before the tag runs.
void CheckJsonCanCarry(const QueryTable& table, const std::string& fileName);

}  // namespace cfxhost
