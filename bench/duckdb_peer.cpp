/*
 * Binds DuckDB's C API at run time and drives in-memory databases through it. Load opens the
 * shared library and fills gApi, one table of function pointers for the whole process; the
 * constructor, Run, Column and SortCsv call through it, so Load must have succeeded before they
 * are used. SQL goes through Query, which turns a failed statement into an exception. The
 * constructor's database lives as long as its object, whereas SortCsv opens one of its own and
 * closes it after the copy.
 */
#include "bench/duckdb_peer.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

namespace duckdb_peer {

namespace {

// The C API's types, as duckdb.h declares them (DuckDB 1.x).
using idx_t = std::uint64_t;
using duckdb_state = int;  // 0: success
constexpr duckdb_state kSuccess = 0;
// The library writes into this struct through a pointer, so the fields must keep the order and
// sizes of the C header's, though none of them is read here.
struct duckdb_result {
  idx_t deprecatedColumnCount;
  idx_t deprecatedRowCount;
  idx_t deprecatedRowsChanged;
  void* deprecatedColumns;
  char* deprecatedErrorMessage;
  void* internalData;
};
using duckdb_database = void*;
using duckdb_connection = void*;
using duckdb_appender = void*;

struct Api {
  duckdb_state (*open)(const char*, duckdb_database*);
  void (*close)(duckdb_database*);
  duckdb_state (*connect)(duckdb_database, duckdb_connection*);
  void (*disconnect)(duckdb_connection*);
  duckdb_state (*query)(duckdb_connection, const char*, duckdb_result*);
  void (*destroyResult)(duckdb_result*);
  const char* (*resultError)(duckdb_result*);
  idx_t (*rowCount)(duckdb_result*);
  char* (*valueVarchar)(duckdb_result*, idx_t, idx_t);
  void (*free)(void*);
  duckdb_state (*appenderCreate)(duckdb_connection, const char*, const char*, duckdb_appender*);
  duckdb_state (*appendVarchar)(duckdb_appender, const char*);
  duckdb_state (*appenderEndRow)(duckdb_appender);
  duckdb_state (*appenderDestroy)(duckdb_appender*);
};

Api gApi = {};

// Function is deduced from the gApi field passed in, so the cast gives dlsym's untyped address
// that field's signature; nothing checks the signature against the library.
template <class Function>
bool Find(void* library, const char* name, Function& function, std::string& error) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (function == nullptr) error = std::string("no ") + name + " in the library";
  return function != nullptr;
}

// On success the caller owns `result` and must destroy it; on failure it is already destroyed when
// the exception leaves.
void Query(duckdb_connection connection, const std::string& sql, duckdb_result& result) {
  if (gApi.query(connection, sql.c_str(), &result) != kSuccess) {
    // Copied into a string first, since the message's memory belongs to the result and goes with
    // it.
    const std::string message = gApi.resultError(&result);
    gApi.destroyResult(&result);
    throw std::runtime_error("DuckDB: " + message + " (" + sql + ")");
  }
}

// `text` as an SQL string literal.
std::string Quoted(const std::string& text) {
  // A quote inside the text is doubled so that it does not end the literal: it's becomes 'it''s'.
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

void RunOn(duckdb_connection connection, const std::string& sql) {
  duckdb_result result{};
  Query(connection, sql, result);
  gApi.destroyResult(&result);
}

// Opens an in-memory database and a connection to it, on `threads` threads (0: DuckDB's own
// count); throws when it cannot.
void OpenInMemory(duckdb_database& database, duckdb_connection& connection, int threads) {
  // A null path asks for a database in memory; connect is tried only once open has succeeded.
  if (gApi.open(nullptr, &database) != kSuccess ||
      gApi.connect(database, &connection) != kSuccess) {
    throw std::runtime_error("DuckDB: cannot open an in-memory database");
  }
  if (threads > 0) RunOn(connection, "SET threads TO " + std::to_string(threads));
}

}  // namespace

// XDG_CACHE_HOME wins, then .cache under HOME, then /tmp when neither is set.
std::string DefaultLibraryPath() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  const std::string folder =
      cache != nullptr ? cache : (home != nullptr ? std::string(home) + "/.cache" : "/tmp");
  return folder + "/cfx-tindral/duckdb/node_modules/@duckdb/node-bindings-linux-x64/libduckdb.so";
}

bool Database::Load(const std::string& path, std::string& error) {
  // RTLD_NOW resolves the library's own undefined symbols here, so that a missing dependency fails
  // the load rather than a later call.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "cannot load " + path;
    return false;
  }
  // The chain stops at the first function not found, so `error` names that one and the entries
  // after it are left unfilled.
  return Find(library, "duckdb_open", gApi.open, error) &&
         Find(library, "duckdb_close", gApi.close, error) &&
         Find(library, "duckdb_connect", gApi.connect, error) &&
         Find(library, "duckdb_disconnect", gApi.disconnect, error) &&
         Find(library, "duckdb_query", gApi.query, error) &&
         Find(library, "duckdb_destroy_result", gApi.destroyResult, error) &&
         Find(library, "duckdb_result_error", gApi.resultError, error) &&
         Find(library, "duckdb_row_count", gApi.rowCount, error) &&
         Find(library, "duckdb_value_varchar", gApi.valueVarchar, error) &&
         Find(library, "duckdb_free", gApi.free, error) &&
         Find(library, "duckdb_appender_create", gApi.appenderCreate, error) &&
         Find(library, "duckdb_append_varchar", gApi.appendVarchar, error) &&
         Find(library, "duckdb_appender_end_row", gApi.appenderEndRow, error) &&
         Find(library, "duckdb_appender_destroy", gApi.appenderDestroy, error);
}

// Each row must hold three texts, one for each column of t: the inner loop appends whatever the
// row has and then ends it.
Database::Database(const std::vector<std::vector<std::string>>& rows, int threads) {
  OpenInMemory(database_, connection_, threads);
  Run("CREATE TABLE t(k1 VARCHAR, k2 VARCHAR, payload VARCHAR)");
  duckdb_appender appender = nullptr;
  if (gApi.appenderCreate(connection_, nullptr, "t", &appender) != kSuccess) {
    throw std::runtime_error("DuckDB: cannot append to t");
  }
  for (const auto& row : rows) {
    // Passed as a C string, so a text would end at its first NUL byte.
    for (const std::string& text : row) gApi.appendVarchar(appender, text.c_str());
    gApi.appenderEndRow(appender);
  }
  gApi.appenderDestroy(&appender);  // flushes the rows into t
}

// The connection is made on the database, so it is closed first.
Database::~Database() {
  if (connection_ != nullptr) gApi.disconnect(&connection_);
  if (database_ != nullptr) gApi.close(&database_);
}

void Database::Run(const std::string& sql) { RunOn(connection_, sql); }

std::vector<std::string> Database::Column(const std::string& sql) {
  duckdb_result result{};
  Query(connection_, sql, result);
  std::vector<std::string> values;
  const idx_t rows = gApi.rowCount(&result);
  values.reserve(rows);
  for (idx_t row = 0; row < rows; ++row) {
    char* value = gApi.valueVarchar(&result, 0, row);
    // An SQL NULL comes back as a null pointer and becomes an empty text, so callers cannot tell
    // the two apart.
    values.emplace_back(value != nullptr ? value : "");
    gApi.free(value);
  }
  gApi.destroyResult(&result);
  return values;
}

// `orderBy` goes into the statement as it stands and must be a valid SQL ordering list; only the
// two paths are quoted.
void Database::SortCsv(const std::string& input, const std::string& output,
                       const std::string& orderBy, int threads) {
  duckdb_database database = nullptr;
  duckdb_connection connection = nullptr;
  OpenInMemory(database, connection, threads);
  // Without all_varchar DuckDB would guess column types, and a column of numbers would sort by
  // value: 9 before 10, where text order puts 10 first.
  RunOn(connection, "COPY (SELECT * FROM read_csv(" + Quoted(input) +
                        ", all_varchar = true, header = true) ORDER BY " + orderBy + ") TO " +
                        Quoted(output) + " (HEADER, DELIMITER ',')");
  gApi.disconnect(&connection);
  gApi.close(&database);
}

}  // namespace duckdb_peer
