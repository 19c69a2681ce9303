#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cfx_host.h"
#include "host/call_monitor.h"
#include "host/memory_query.h"
#include "host/memory_request.h"
#include "testing/fault_plan/fault_plan.h"

namespace tindral_test {

using EntryPoint = void (*)(CCFXRequest*);
using Rows = std::vector<standin::MemoryQuery::Row>;
using Attributes = std::vector<std::pair<std::string, std::string>>;

// One tag invocation on the stand-in server: a query built from literal rows (or none), the
// request around it, and the counters of both.
struct TagCall {
  TagCall(std::vector<std::string> columns, Rows rows, Attributes attributes = {},
          standin::TextLending lending = standin::TextLending::kUntilNextCall);
  // A call whose request has no query at all.
  explicit TagCall(Attributes attributes);
  // The query and request refer to the monitor, so a call stays where it was made.
  TagCall(const TagCall&) = delete;
  TagCall& operator=(const TagCall&) = delete;

  // Runs the entry point once. Returns the host exception that left it, or null when it
  // returned; anything else that leaves it fails the test.
  CCFXException* Run(EntryPoint entry);

  // The host exception that left Run as the stand-in's own type, or null.
  const standin::HostException* Raised() const;

  // The host's calls raise injected faults as `plan` says, from now on.
  void SetFaultPlan(const FaultPlan& plan) {
    faults = plan;
    monitor.SetFaultSource(&faults);
  }

  FaultPlan faults;
  standin::CallMonitor monitor;
  standin::MemoryQuery query;
  standin::MemoryRequest request;
  CCFXException* escaped = nullptr;
};

// A query whose rows carry their 1-based former row number in column ID, the given key texts in
// columns K1, K2, ... and a payload tied to the row, so that a torn row shows. keys[r] holds the
// key texts of row r+1.
Rows KeyedRows(const std::vector<std::vector<std::string>>& keys);
std::vector<std::string> KeyedColumns(std::size_t keyCount);

// Adds a test failure for each row that is torn: its payload no longer belongs to its ID.
void ExpectNoTornRows(const standin::MemoryQuery& query);

// The former row numbers of the query as it stands, such as "2,4,3,1", after ExpectNoTornRows.
std::string FormerRows(const standin::MemoryQuery& query);

// The rows sorted, so that two tables holding the same whole rows compare equal.
Rows SortedCopy(Rows rows);

// After a failed call: no row is torn, lost or doubled, and the query is exactly as it was
// `before` when nothing was written to it.
void ExpectSameWholeRows(const TagCall& call, const Rows& before);

}  // namespace tindral_test
