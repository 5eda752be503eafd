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
  if (::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &realtime) != 0) return false;
  policy_ = policy;
  param_ = param;
  raised_ = true;
  return true;
}

void RealtimePriority::drop() {
  if (!raised_) return;
  // Going back to an ordinary policy is always allowed.
  ::sched_setscheduler(0, policy_, &param_);
  raised_ = false;
}

}  // namespace tkz
