#pragma once

// DuckDB as a peer of the tag's: its ORDER BY ... COLLATE NOCASE over the same rows, through its
// C API, from the native library that the npm package @duckdb/node-bindings-linux-x64 ships
// (scripts/install-deps.sh duckdb installs it). No header comes with that package, so the few
// functions used are declared here and looked up when the library is loaded. DuckDB folds all of
// Unicode and orders ties its own way: its order is compared with the tag's only as the
// sequence of folded keys, and only on ASCII keys.

#include <cstdint>
#include <string>
#include <vector>

namespace duckdb_peer {

// Where install-deps.sh puts the library: under the user's cache folder.
std::string DefaultLibraryPath();

// An in-memory DuckDB database holding one table t(k1, k2, payload) of texts.
class Database {
 public:
  // Loads the library at `path` and opens a database; false, with why in `error`, when it
  // cannot.
  static bool Load(const std::string& path, std::string& error);

  // A database of the rows (three texts each) with `threads` threads (0: as many as DuckDB
  // takes by default, one per core).
  Database(const std::vector<std::vector<std::string>>& rows, int threads);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs `sql`; throws std::runtime_error with DuckDB's message when it fails.
  void Run(const std::string& sql);
  // The first column of `sql`'s result, row by row.
  std::vector<std::string> Column(const std::string& sql);

  // Copies a CSV file into another, ordered: `select` over read_csv(input) with every column as
  // text, as DuckDB's end-to-end peer of cfxhost. Throws as Run does.
  static void SortCsv(const std::string& input, const std::string& output,
                      const std::string& orderBy, int threads);

 private:
  void* database_ = nullptr;
  void* connection_ = nullptr;
};

}  // namespace duckdb_peer
