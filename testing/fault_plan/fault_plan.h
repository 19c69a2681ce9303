#pragma once

#include <optional>

#include "host/call_monitor.h"

namespace tindral_test {

// When an injected fault strikes. Calls are numbered from 1, across every host operation or,
// with `operation` set, across the calls of that one operation.
struct FaultPlan final : standin::FaultSource {
  FaultPlan() = default;
  FaultPlan(std::optional<standin::HostOperation> op, long long call, bool fromThenOn,
            standin::FaultTiming when = standin::FaultTiming::kBeforeEffect)
      : operation(op), at(call), persistent(fromThenOn), timing(when) {}

  standin::Strike StrikeAt(standin::HostOperation called, long long number,
                           long long numberOfOperation) const override;

  std::optional<standin::HostOperation> operation;
  long long at = 0;         // the call that raises; 0 injects nothing
  bool persistent = false;  // false: that call alone raises; true: every call from it on
  standin::FaultTiming timing = standin::FaultTiming::kBeforeEffect;
};

}  // namespace tindral_test
