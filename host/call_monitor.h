#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/host_exception.h"
#include "host/host_operation.h"

namespace standin {

// Whether an injected fault comes before a SetData stores its text, or after (the text stored,
// then the call raises, as a server may fail once the cell has changed). Every other operation
// raises before it has any effect.
enum class FaultTiming { kNone, kBeforeEffect, kAfterEffect };

// A fault to inject: when, and the call's number as the source counted it (for the fault's
// diagnostics).
struct Strike {
  FaultTiming timing = FaultTiming::kNone;
  long long number = 0;
};

// What a test puts in the host's way: asked at every call, once it is counted, whether that
// call raises an injected fault, and when. The host itself injects nothing.
class FaultSource {
 public:
  virtual ~FaultSource() = default;
  // `number` counts the calls of every operation, `numberOfOperation` those of this one,
  // from 1, this call included.
  virtual Strike StrikeAt(HostOperation operation, long long number,
                          long long numberOfOperation) const = 0;
};

// Told when a second thread enters one request's operations while another thread is inside
// one: a tag broke the interface, and what both calls touch may be torn past repair. It must
// not return into the host (cfxhost reports and ends the process; a test fails); where it
// does, or none is set, the process aborts. `what` names the two operations.
using OverlapHandler = void (*)(const char* what);

// Sets the handler for every request from now on; null for none.
void SetOverlapHandler(OverlapHandler handler);

// Shared by one request's objects: counts every host operation, raises the faults a FaultSource
// injects, and owns every exception the host raises until it is destroyed.
class CallMonitor {
 public:
  // Counts a call of `operation`; raises an injected fault when the fault source says so, or
  // holds it back for AfterEffect when it is due after a SetData's effect.
  void Enter(HostOperation operation);

  // Raises the fault held back by Enter, if any: called once the operation has had its effect.
  void AfterEffect();

  // Creates an exception that the host owns, for the caller to throw.
  HostException* NewException(HostException::Kind kind, std::string error, std::string diagnostics);

  // Records a breach of the interface's contract and returns the exception to throw for it.
  HostException* Violation(std::string what);

  // True when `e` is one of the exceptions this host raised.
  bool Owns(const CCFXException* e) const;

  // Asked at every call from now on; null injects nothing. It must outlive the calls.
  void SetFaultSource(const FaultSource* source) { faults_ = source; }

  long long Calls(HostOperation operation) const {
    return counts_[static_cast<std::size_t>(operation)];
  }
  long long TotalCalls() const { return total_; }

  // Injected faults raised so far, first one first.
  const std::vector<const HostException*>& injected() const { return injected_; }
  // Contract breaches seen so far; a correct tag leaves this empty.
  const std::vector<std::string>& violations() const { return violations_; }

  // Marks this thread as inside one of the request's operations, telling the overlap handler
  // when another thread is inside one now; calls on one thread may nest. Leave ends the mark.
  void Claim(HostOperation operation);
  void Leave();

 private:
  std::array<long long, kHostOperationCount> counts_{};
  long long total_ = 0;
  const FaultSource* faults_ = nullptr;
  std::vector<std::unique_ptr<HostException>> exceptions_;
  std::vector<const HostException*> injected_;
  HostException* heldBack_ = nullptr;
  std::vector<std::string> violations_;
  // The thread inside an operation now, if any, and the outermost operation it is in; calls
  // from one thread after another, however many threads, are served as the interface allows.
  std::atomic<std::thread::id> caller_{};
  std::atomic<int> callerOperation_{0};
  int callerDepth_ = 0;  // touched only by the caller
};

// Spans one host operation on this thread: counts it with the monitor (which may raise an
// injected fault) and marks the thread as inside the host until the operation returns, so that
// a test can tell the host's own allocations from the tag's.
class HostCall {
 public:
  HostCall(CallMonitor& monitor, HostOperation operation) : claim_(monitor, operation) {
    monitor.Enter(operation);
  }
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;

 private:
  // Members, so that they are undone also when Enter raises.
  struct Claimed {
    Claimed(CallMonitor& monitor, HostOperation operation) : monitor(monitor) {
      monitor.Claim(operation);
    }
    ~Claimed() { monitor.Leave(); }
    Claimed(const Claimed&) = delete;
    Claimed& operator=(const Claimed&) = delete;
    CallMonitor& monitor;
  } claim_;
  struct Depth {
    Depth();
    ~Depth();
  } depth_;
};

// True while this thread is inside a host operation.
bool InsideHostCall();

}  // namespace standin
