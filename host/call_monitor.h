#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_exception.h"
#include "host/host_operation.h"

namespace standin {

// Whether an injected fault comes before a SetData stores its text, or after (the text stored,
// then the call raises, as a server may fail once the cell has changed). Every other operation
// raises before it has any effect.
enum class FaultTiming { kBeforeEffect, kAfterEffect };

// When an injected fault strikes. Calls are numbered from 1, across every host operation or,
// with `operation` set, across the calls of that one operation.
struct FaultPlan {
  std::optional<HostOperation> operation;
  long long at = 0;         // the call that raises; 0 injects nothing
  bool persistent = false;  // false: that call alone raises; true: every call from it on
  FaultTiming timing = FaultTiming::kBeforeEffect;
};

// Shared by one request's objects: counts every host operation, raises injected faults as the
// plan says, and owns every exception the host raises until it is destroyed.
class CallMonitor {
 public:
  // Counts a call of `operation`; raises an injected fault when the plan says so, or holds it
  // back for AfterEffect when it is due after a SetData's effect.
  void Enter(HostOperation operation);

  // Raises the fault held back by Enter, if any: called once the operation has had its effect.
  void AfterEffect();

  // Creates an exception that the host owns, for the caller to throw.
  HostException* NewException(HostException::Kind kind, std::string error, std::string diagnostics);

  // Records a breach of the interface's contract and returns the exception to throw for it.
  HostException* Violation(std::string what);

  // True when `e` is one of the exceptions this host raised.
  bool Owns(const CCFXException* e) const;

  void SetFaultPlan(const FaultPlan& plan) { plan_ = plan; }

  long long Calls(HostOperation operation) const {
    return counts_[static_cast<std::size_t>(operation)];
  }
  long long TotalCalls() const { return total_; }

  // Injected faults raised so far, first one first.
  const std::vector<const HostException*>& injected() const { return injected_; }
  // Contract breaches seen so far; a correct tag leaves this empty.
  const std::vector<std::string>& violations() const { return violations_; }

 private:
  std::array<long long, kHostOperationCount> counts_{};
  long long total_ = 0;
  FaultPlan plan_;
  std::vector<std::unique_ptr<HostException>> exceptions_;
  std::vector<const HostException*> injected_;
  HostException* heldBack_ = nullptr;
  std::vector<std::string> violations_;
};

// Spans one host operation on this thread: counts it with the monitor (which may raise an
// injected fault) and marks the thread as inside the host until the operation returns, so that
// a test can tell the host's own allocations from the tag's.
class HostCall {
 public:
  HostCall(CallMonitor& monitor, HostOperation operation) { monitor.Enter(operation); }
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;

 private:
  // A member, so that it is undone also when Enter raises.
  struct Depth {
    Depth();
    ~Depth();
  } depth_;
};

// True while this thread is inside a host operation.
bool InsideHostCall();

}  // namespace standin
