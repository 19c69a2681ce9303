#pragma once

#include <string>

#include "query_table.h"

namespace cfxhost {

// Reads RFC 4180 CSV whose first record names the columns. Every field's bytes are kept as they
// are, blanks included. Throws InputError naming `fileName` and the line for a malformed file,
// a record of the wrong length, an empty file, a duplicate column name (ignoring case) or a NUL
// byte in a field.
QueryTable ReadCsv(const std::string& bytes, const std::string& fileName);

// Canonical CSV: a field is quoted only when it holds a comma, a quote, a CR or an LF, or when it
// is the only field of its row and empty; quotes are doubled; lines end in CRLF.
std::string WriteCsv(const QueryTable& table);

}  // namespace cfxhost
