#include "platform/posix/realtime_priority.h"

namespace tkz {

bool RealtimePriority::raise() {
  if (raised_) return true;
  const int policy = ::sched_getscheduler(0);
  sched_param param{};
  if (policy < 0 || ::sched_getparam(0, &param) != 0) return false;
  // Already real-time (started so by whoever runs the program): left as it is.
  if ((policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO || (policy & ~SCHED_RESET_ON_FORK) == SCHED_RR) return false;
  sched_param realtime{};
  realtime.sched_priority = kRealtimePriority;
  if (set_scheduler_(SCHED_FIFO | SCHED_RESET_ON_FORK, realtime) != 0) return false;
  policy_ = policy;
  param_ = param;
  raised_ = true;
  return true;
}

void RealtimePriority::drop() {
  if (!raised_) return;
  // Going back to an ordinary policy is always allowed, as long as the
  // flag taken with the priority stays.
  raised_ = set_scheduler_(policy_ | SCHED_RESET_ON_FORK, param_) != 0;
}

}  // namespace tkz
