/*
 * Builds a query and request around one shared monitor, runs an entry point against them and
 * checks the rows left behind. KeyedRows gives each row an ID and a matching payload at its two
 * ends, and the row checks rely on that layout. Run stores the escaping host exception, which
 * Raised then reads.
 */
#include "testing/tag_call/tag_call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace tindral_test {

namespace {

// Two threads inside one request's operations at once: the tag broke the interface, and the
// query may be torn, so the test fails and goes no further.
void FailOnOverlap(const char* what) {
  ADD_FAILURE() << "the tag broke the interface: " << what;
  std::abort();
}

}  // namespace

TagCall::TagCall(std::vector<std::string> columns, Rows rows, Attributes attributes,
                 standin::TextLending lending)
    : query(monitor, std::move(columns), std::move(rows), lending), request(monitor, &query) {
  standin::SetOverlapHandler(FailOnOverlap);
  for (auto& [name, value] : attributes) request.SetAttribute(name, value);
}

TagCall::TagCall(Attributes attributes) : query(monitor, {}, Rows{}), request(monitor, nullptr) {
  standin::SetOverlapHandler(FailOnOverlap);
  for (auto& [name, value] : attributes) request.SetAttribute(name, value);
}

CCFXException* TagCall::Run(EntryPoint entry) {
  // Cleared first, so that a second run which returns normally does not report the exception of
  // the run before.
  escaped = nullptr;
  try {
    entry(&request);
  } catch (CCFXException* e) {
    escaped = e;
  } catch (...) {
    ADD_FAILURE() << "something other than a host exception left the entry point";
  }
  return escaped;
}

const standin::HostException* TagCall::Raised() const {
  // Null both when nothing escaped and when the exception is of another type.
  return dynamic_cast<const standin::HostException*>(escaped);
}

std::vector<std::string> KeyedColumns(std::size_t keyCount) {
  std::vector<std::string> columns{"ID"};
  for (std::size_t k = 1; k <= keyCount; ++k) columns.push_back("K" + std::to_string(k));
  columns.push_back("PAYLOAD");
  return columns;
}

// Each keys[r] needs as many texts as the keyCount given to KeyedColumns. With keys {{"b"},
// {"a"}}, the second row is "2", "a", "payload of row 2".
Rows KeyedRows(const std::vector<std::vector<std::string>>& keys) {
  Rows rows;
  for (std::size_t r = 0; r < keys.size(); ++r) {
    const std::string id = std::to_string(r + 1);
    standin::MemoryQuery::Row row{id};
    row.insert(row.end(), keys[r].begin(), keys[r].end());
    row.push_back("payload of row " + id);
    rows.push_back(std::move(row));
  }
  return rows;
}

void ExpectNoTornRows(const standin::MemoryQuery& query) {
  for (const auto& row : query.rows()) {
    // Only the two ends are compared; a key cell in the wrong row shows in ExpectSameWholeRows
    // instead.
    if (row.back() != "payload of row " + row.front()) {
      ADD_FAILURE() << "torn row: ID " << row.front() << " holds '" << row.back() << "'";
    }
  }
}

std::string FormerRows(const standin::MemoryQuery& query) {
  ExpectNoTornRows(query);
  std::string order;
  for (const auto& row : query.rows()) {
    if (!order.empty()) order += ',';
    order += row.front();
  }
  return order;
}

Rows SortedCopy(Rows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

void ExpectSameWholeRows(const TagCall& call, const Rows& before) {
  ExpectNoTornRows(call.query);
  // Sorting both sides ignores row order but keeps duplicates, so a lost or doubled row still
  // differs.
  EXPECT_EQ(SortedCopy(call.query.rows()), SortedCopy(before));
  if (call.monitor.Calls(standin::HostOperation::kSetData) == 0) {
    EXPECT_EQ(call.query.rows(), before);
  }
}

}  // namespace tindral_test
