/*
 * Matches each host call's count against the plan and answers with a strike or an empty one.
 */
#include "testing/fault_plan/fault_plan.h"

namespace tindral_test {

standin::Strike FaultPlan::StrikeAt(standin::HostOperation called, long long number,
                                    long long numberOfOperation) const {
  if (at == 0 || (operation && *operation != called)) return {};
  const long long counted = operation ? numberOfOperation : number;
  // With at 3, call 3 strikes; persistent adds 4, 5 and on.
  if (counted == at || (persistent && counted > at)) return {timing, counted};
  return {};
}

}  // namespace tindral_test
