// DuckDB's end-to-end peer of cfxhost: reads a CSV file with every column as text, orders it by
// one or two columns ignoring case, and writes it as CSV, in one process, as cfxhost does with
// the tag. For the end-to-end runs (scripts/run-end-to-end.sh), timed from outside.
//
//   duckdb_csv LIBDUCKDB THREADS INPUT.csv OUTPUT.csv COLUMN[:desc] [COLUMN[:desc]]
//
// THREADS 0 lets DuckDB take one per core.

#include <cstdio>
#include <exception>
#include <string>

#include "bench/duckdb_peer.h"

int main(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr,
                 "usage: duckdb_csv LIBDUCKDB THREADS INPUT.csv OUTPUT.csv COLUMN[:desc] "
                 "[COLUMN[:desc]]\n");
    return 2;
  }
  std::string error;
  if (!duckdb_peer::Database::Load(argv[1], error)) {
    std::fprintf(stderr, "duckdb_csv: %s\n", error.c_str());
    return 2;
  }
  std::string orderBy;
  for (int k = 5; k < argc; ++k) {
    std::string key = argv[k];
    const std::size_t colon = key.find(':');
    const bool descending = colon != std::string::npos && key.substr(colon + 1) == "desc";
    key = key.substr(0, colon);
    if (key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") !=
        std::string::npos) {
      std::fprintf(stderr, "duckdb_csv: a column is named by letters, digits and _ alone\n");
      return 2;
    }
    if (!orderBy.empty()) orderBy += ", ";
    // read_csv reads an empty field as NULL, which DuckDB puts last: the tag's empty text
    // sorts first.
    orderBy += "\"" + key + "\" COLLATE NOCASE " +
               (descending ? "DESC NULLS LAST" : "ASC NULLS FIRST");
  }
  try {
    duckdb_peer::Database::SortCsv(argv[3], argv[4], orderBy, std::stoi(argv[2]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "duckdb_csv: %s\n", e.what());
    return 1;
  }
  return 0;
}
