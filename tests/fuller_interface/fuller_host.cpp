// A small host built on the fuller interface header: loads a tag library built against the same
// header and runs a sort, a validation error and a server exception through it. Any call that
// lands in one of the further slots stops the run, so passing shows that the tag's calls reach
// the right slots.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuller_cfx_host.h"

namespace {

// Ending the process here, rather than throwing, leaves the tag nothing to catch, so a wrong call
// cannot be mistaken for a server exception. Being [[noreturn]], it also lets the overrides that
// must return a value consist of this call alone.
[[noreturn]] void WrongSlot(const char* name) {
  std::fprintf(stderr, "FAIL: the tag called %s, a slot it does not use\n", name);
  std::exit(1);
}

int failures = 0;

// A failed check is counted and the run goes on, so one run can report several failures; main
// turns the count into the exit status.
void Expect(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++failures;
  }
}

// Lengths are compared first, which keeps b[i] in range. Only ASCII capitals are folded, by adding
// 32: 'D' (68) becomes 'd' (100), so "dept" matches "DEPT", while other bytes must be equal.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Thrown by pointer and allocated with new; whoever catches it owns it, and main deletes it after
// its checks. The texts are copied into strings, so they outlive the buffers the tag passed in.
class Exception final : public CCFXException {
 public:
  Exception(std::string error, std::string diagnostics)
      : error(std::move(error)), diagnostics(std::move(diagnostics)) {}
  const char* ExtraErrorText() override { WrongSlot("CCFXException::ExtraErrorText"); }
  const char* ExtraDiagnostics() override { WrongSlot("CCFXException::ExtraDiagnostics"); }
  std::string error;
  std::string diagnostics;
};

class Columns final : public CCFXStringSet {
 public:
  explicit Columns(std::vector<std::string> names) : names(std::move(names)) {}
  int ExtraAddString(const char*) override { WrongSlot("CCFXStringSet::ExtraAddString"); }
  int GetCount() override { return static_cast<int>(names.size()); }
  const char* ExtraGetString(int) override { WrongSlot("CCFXStringSet::ExtraGetString"); }
  // Positions count from 1, and -1 means no such column: with ID, DEPT and NAME, "dept" gives 2
  // and "DEPARTMNT" gives -1.
  int GetIndexForString(const char* name) override {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (SameIgnoringCase(names[i], name)) return static_cast<int>(i) + 1;
    }
    return -1;
  }
  void ExtraClear() override { WrongSlot("CCFXStringSet::ExtraClear"); }
  std::vector<std::string> names;
};

class Query final : public CCFXQuery {
 public:
  Query(std::vector<std::string> names, std::vector<std::vector<std::string>> rows)
      : columns(std::move(names)), rows(std::move(rows)) {}
  const char* ExtraGetName() override { WrongSlot("CCFXQuery::ExtraGetName"); }
  int GetRowCount() override { return static_cast<int>(rows.size()); }
  int ExtraAddRow() override { WrongSlot("CCFXQuery::ExtraAddRow"); }
  CCFXStringSet* GetColumns() override { return &columns; }
  // The pointer leads straight into the stored cell, so a later SetData on that same cell can
  // change the text under it or leave it dangling.
  const char* GetData(int row, int column) override { return Cell(row, column).c_str(); }
  void ExtraSetQueryString(const char*) override { WrongSlot("CCFXQuery::ExtraSetQueryString"); }
  void SetData(int row, int column, const char* text) override {
    // The refusal comes before the assignment, so the cell keeps its old text.
    if (failSetData) throw new Exception("server", "SetData refused");
    Cell(row, column) = text;
  }
  void ExtraSetTotalTime(int) override { WrongSlot("CCFXQuery::ExtraSetTotalTime"); }

  // GetData and SetData both come through here, so each access is checked against the same bounds.
  // Rows and columns count from 1: cell (4, 2) is rows[3][1], and row 0 or row 5 of four stops the
  // run. The check takes the width from the column names, so every row must hold as many cells as
  // there are names.
  std::string& Cell(int row, int column) {
    if (row < 1 || row > GetRowCount() || column < 1 || column > columns.GetCount()) {
      std::fprintf(stderr, "FAIL: cell (%d, %d) out of range\n", row, column);
      std::exit(1);
    }
    return rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
  }

  Columns columns;
  std::vector<std::vector<std::string>> rows;
  bool failSetData = false;
};

class Request final : public CCFXRequest {
 public:
  // The query is borrowed, not owned, and must outlive the request; main declares it first in each
  // block for that reason.
  Request(Query* query, std::vector<std::pair<std::string, std::string>> attributes)
      : query(query), attributes(std::move(attributes)) {}
  bool ExtraAttributeExists(const char*) override {
    WrongSlot("CCFXRequest::ExtraAttributeExists");
  }
  // An attribute that was not given reads as the empty string, so the tag cannot tell it from one
  // given as empty. The returned pointer stays valid while the attribute list is left alone.
  const char* GetAttribute(const char* name) override {
    for (const auto& [key, value] : attributes) {
      if (SameIgnoringCase(key, name)) return value.c_str();
    }
    return "";
  }
  CCFXStringSet* ExtraGetAttributeList() override {
    WrongSlot("CCFXRequest::ExtraGetAttributeList");
  }
  CCFXQuery* GetQuery() override { return query; }
  void ExtraWrite(const char*) override { WrongSlot("CCFXRequest::ExtraWrite"); }
  void SetVariable(const char* name, const char* value) override {
    variables.emplace_back(name, value);
  }
  void ThrowException(const char* error, const char* diagnostics) override {
    throw new Exception(error, diagnostics);
  }
  void ExtraWriteDebug(const char*) override { WrongSlot("CCFXRequest::ExtraWriteDebug"); }
  // Throws the very pointer it was given and keeps a copy in rethrown, so main can tell that the
  // exception came back by this route and not straight from SetData.
  void ReThrowException(CCFXException* e) override {
    rethrown = e;
    throw e;
  }
  void* ExtraGetCustomData() override { WrongSlot("CCFXRequest::ExtraGetCustomData"); }

  Query* query;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::pair<std::string, std::string>> variables;
  CCFXException* rethrown = nullptr;
};

// Runs the entry point; returns the server exception that left it, or null.
Exception* Call(void (*entry)(CCFXRequest*), Request& request) {
  try {
    entry(&request);
  } catch (CCFXException* e) {
    // The downcast holds because every CCFXException in this program is created by the host as an
    // Exception. An exception of any other type is not caught here and would end the run.
    return static_cast<Exception*>(e);
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s TAG_LIBRARY\n", argv[0]);
    return 2;
  }
  // RTLD_NOW resolves the library's undefined functions at load time, so a missing one fails here
  // with a message instead of in the middle of a sort.
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "FAIL: %s\n", dlerror());
    return 1;
  }
  // The name is looked up as plain text, so the library must export it unmangled, with C linkage.
  auto entry = reinterpret_cast<void (*)(CCFXRequest*)>(dlsym(library, "ProcessTagRequest"));
  if (entry == nullptr) {
    std::fprintf(stderr, "FAIL: no ProcessTagRequest\n");
    return 1;
  }
  const std::vector<std::string> names = {"ID", "DEPT", "NAME"};
  // DEPT holds ties that differ only in case, so NAME has to decide within each department. The
  // rows are also out of order by NAME alone, so the last scenario must write at least one cell
  // and meet the refusal.
  const std::vector<std::vector<std::string>> rows = {
      {"1", "Sales", "bob"}, {"2", "legal", "Ann"}, {"3", "sales", "al"}, {"4", "Legal", "cy"}};

  {  // A sort by two keys: DEPT ascending, NAME descending.
    Query query(names, rows);
    Request request(&query,
                    {{"QUERY", "q"}, {"COLUMN1", "dept"}, {"COLUMN2", "NAME"}, {"ORDER2", "desc"}});
    Exception* raised = Call(entry, request);
    Expect(raised == nullptr, "the sort raised");
    std::string order;
    for (const auto& row : query.rows) order += row[0];
    // Ignoring case, legal comes before sales. Within legal, descending names give cy (4) then Ann
    // (2); within sales, bob (1) then al (3). ID is not a sort key, so reading it down the rows
    // shows where each row went.
    Expect(order == "4213", "sorted order is " + order + ", not 4213");
    Expect(request.variables.empty(), "the sort set a variable");
  }
  {  // A validation error: the variable, then the raised error with the fixed texts.
    Query query(names, rows);
    // The misspelt column name is what fails validation, and ERROR replaces the default variable
    // name with "problem".
    Request request(&query, {{"COLUMN1", "DEPARTMNT"}, {"ERROR", "problem"}});
    Exception* raised = Call(entry, request);
    const std::string message = "Column COLUMN1 not found in QUERY.";
    Expect(raised != nullptr && raised->error == "Error occurred in CFX_TINDRAL tag" &&
               raised->diagnostics == message,
           "the validation error was not raised with the fixed texts");
    // The size is tested first, so variables[0] is not touched when nothing was set; it also rules
    // out a second variable.
    Expect(request.variables.size() == 1 && request.variables[0].first == "problem" &&
               request.variables[0].second == message,
           "the error variable was not set to the message");
    delete raised;
  }
  {  // A server exception goes back through ReThrowException, by identity.
    Query query(names, rows);
    query.failSetData = true;
    Request request(&query, {{"COLUMN1", "NAME"}});
    Exception* raised = Call(entry, request);
    // The pointers are compared, not just the texts: a new exception with the same message would
    // fail. This has to happen before the delete, after which rethrown points to a dead object.
    Expect(
        raised != nullptr && raised == request.rethrown && raised->diagnostics == "SetData refused",
        "the server's exception did not come back through ReThrowException");
    delete raised;
  }
  // The library is unloaded only after the last call through entry, which points into it.
  dlclose(library);
  if (failures == 0) std::printf("fuller interface: every call reached its slot\n");
  return failures == 0 ? 0 : 1;
}
