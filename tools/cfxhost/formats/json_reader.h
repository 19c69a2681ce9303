#pragma once

#include <string>

#include "formats/query_table.h"

namespace cfxhost {

// Reads the server's serialized-query shapes: by rows {"COLUMNS":[...],"DATA":[[...],...]} and by
// columns {"ROWCOUNT":n,"COLUMNS":[...],"DATA":{"NAME":[...],...}}, ROWCOUNT optional in both.
// Numbers keep their text as written, booleans become true and false, null the empty text.
// Every text read is valid UTF-8.
// Throws BadUseOrInput naming `fileName` and the line for invalid JSON or UTF-8, a text holding
// \u0000, a cell that is not a scalar, a row or column of the wrong length, a DATA member that
// matches no column or repeats one, or a repeated column name (ignoring case).
QueryTable ReadJson(const std::string& bytes, const std::string& fileName);

}  // namespace cfxhost
