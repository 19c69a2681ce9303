#pragma once

#include <string>

#include "query_table.h"

namespace cfxhost {

// Reads the server's serialized-query shape {"COLUMNS":[...],"DATA":[[...],...]}. Numbers keep
// their text as written, booleans become true and false, null the empty text. Throws InputError
// naming `fileName` and the line for invalid JSON or UTF-8, a text holding \u0000, a cell that is
// not a scalar, a row of the wrong length, or a duplicate column name (ignoring case).
QueryTable ReadJson(const std::string& bytes, const std::string& fileName);

// The same shape with every cell a JSON string, one row per line. Throws InputError naming the
// row and column of a text that is not valid UTF-8.
std::string WriteJson(const QueryTable& table);

}  // namespace cfxhost
