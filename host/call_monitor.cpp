#include "host/call_monitor.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace standin {

namespace {

// Kept per thread, so InsideHostCall answers for the calling thread alone.
thread_local int hostCallDepth = 0;

std::atomic<OverlapHandler> overlapHandler{nullptr};

}  // namespace

void SetOverlapHandler(OverlapHandler handler) { overlapHandler = handler; }

void CallMonitor::Claim(HostOperation operation) {
  const std::thread::id me = std::this_thread::get_id();
  std::thread::id inside{};
  // An empty id means nobody is inside. When the exchange fails, `inside` receives the holder's
  // id; if that is this thread, the call is nested and allowed. Acquire pairs with the release in
  // Leave, so the next thread sees what the last one left behind.
  if (!caller_.compare_exchange_strong(inside, me, std::memory_order_acquire) && inside != me) {
    const auto other =
        static_cast<HostOperation>(callerOperation_.load(std::memory_order_relaxed));
    const std::string what = std::string("two threads called the server at once (") +
                             HostOperationName(operation) + " while " + HostOperationName(other) +
                             " ran)";
    // A handler that returns does not prevent the abort below.
    if (const OverlapHandler handler = overlapHandler) handler(what.c_str());
    std::fprintf(stderr, "stand-in server: %s\n", what.c_str());
    std::abort();
  }
  // Read only to name the operation in an overlap's message, so a plain store will do: a
  // sequentially consistent one would be a second locked instruction on every call.
  if (callerDepth_++ == 0) {
    callerOperation_.store(static_cast<int>(operation), std::memory_order_relaxed);
  }
}

void CallMonitor::Leave() {
  // A nested call takes the depth from 1 to 2 and back, and the claim is given up only when the
  // outermost call leaves.
  if (--callerDepth_ == 0) caller_.store(std::thread::id{}, std::memory_order_release);
}

HostCall::Depth::Depth() { ++hostCallDepth; }
HostCall::Depth::~Depth() { --hostCallDepth; }

bool InsideHostCall() { return hostCallDepth > 0; }

void CallMonitor::Enter(HostOperation operation) {
  heldBack_ = nullptr;  // a fault held back for an operation that raised otherwise is gone
  // Incremented before use, so the first call of an operation is number 1. Counting comes before
  // the check for a plan and goes on without one.
  const long long callNumber = ++counts_[static_cast<std::size_t>(operation)];
  ++total_;
  if (faults_ == nullptr) return;
  const Strike strike = faults_->StrikeAt(operation, total_, callNumber);
  if (strike.timing == FaultTiming::kNone) return;
  HostException* fault = NewException(HostException::Kind::kInjected, "Injected fault",
                                      std::string("raised by ") + HostOperationName(operation) +
                                          " call " + std::to_string(strike.number));
  injected_.push_back(fault);
  // Only a SetData fault can wait until the cell is written; for other operations an after-effect
  // strike is thrown right here.
  if (strike.timing == FaultTiming::kAfterEffect && operation == HostOperation::kSetData) {
    heldBack_ = fault;
    return;
  }
  throw fault;
}

void CallMonitor::AfterEffect() {
  HostException* fault = heldBack_;
  // Cleared before the throw, so one held-back fault is raised once.
  heldBack_ = nullptr;
  if (fault != nullptr) throw fault;
}

HostException* CallMonitor::NewException(HostException::Kind kind, std::string error,
                                         std::string diagnostics) {
  exceptions_.push_back(
      std::make_unique<HostException>(kind, std::move(error), std::move(diagnostics)));
  // The pointer outlives growth of the vector, which moves the unique_ptrs and not the exceptions
  // they own.
  return exceptions_.back().get();
}

// Returns the exception without throwing it, which is left to the caller. The text is copied into
// violations_ first, because the next line moves it away.
HostException* CallMonitor::Violation(std::string what) {
  violations_.push_back(what);
  return NewException(HostException::Kind::kViolation, "Contract violation", std::move(what));
}

bool CallMonitor::Owns(const CCFXException* e) const {
  for (const auto& owned : exceptions_) {
    // Matches by address, so an exception with the same texts from another monitor is not taken
    // for this one's.
    if (owned.get() == e) return true;
  }
  return false;
}

}  // namespace standin
