#pragma once

#include <cstddef>
#include <string>

#include "formats/own_threads.h"
#include "formats/query_table.h"

namespace cfxhost {

// Rows of fewer bytes than this a thread are read on fewer threads: starting one costs about
// what reading this many bytes does. Not measured.
constexpr std::size_t kLeastCsvBytesPerThread = std::size_t{1} << 20;

// Reads RFC 4180 CSV whose first record names the columns, with `delimiter` between fields. Every
// field's bytes are kept as they are, blanks included; a line ends in CRLF, LF or CR. Every line
// is a record, a blank one included (in a one-column file it holds the empty text), except that
// the line end after the last record only ends it. A leading UTF-8 byte-order mark is not part of
// the first name. Throws BadUseOrInput naming `fileName` and the line where the record starts for a
// malformed field, a record of the wrong length, an empty file, a repeated column name (ignoring
// case) or a NUL byte in a field; and, when `utf8Only`, for a name or field that is not valid
// UTF-8 (which JSON output cannot carry).
//
// The rows may be read on `threads`, in one part a thread of at least kLeastCsvBytesPerThread
// bytes; the table and every problem reported are the same as on one thread. `partsRead`, when
// given, is set to the number of parts the rows were read in (1 when one thread read them).
QueryTable ReadCsv(const std::string& bytes, const std::string& fileName, char delimiter = ',',
                   bool utf8Only = false, const OwnThreads& threads = {},
                   std::size_t* partsRead = nullptr);

// ReadCsv with its rows cut into `parts` parts of about equal size (1 reads them whole), which
// `threads` take in turn: cuts at any place, without a thread a part, for tests and fuzzing.
QueryTable ReadCsvInParts(const std::string& bytes, const std::string& fileName, char delimiter,
                          bool utf8Only, std::size_t parts, const OwnThreads& threads,
                          std::size_t* partsRead = nullptr);

}  // namespace cfxhost
