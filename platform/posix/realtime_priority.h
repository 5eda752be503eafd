// A real-time scheduling priority for the one stretch of a run in which
// being scheduled late costs accuracy: the wait for the time service's mark.
// On a busy machine an ordinary process that wakes for the mark's character
// may wait behind others for a processor; a process at a real-time priority
// runs the moment it wakes.  Time daemons do the same where they may.
//
// The priority is taken only where the host allows it (CAP_SYS_NICE, or an
// RLIMIT_RTPRIO of at least kRealtimePriority, which a service manager can
// grant); elsewhere nothing changes and nothing is said.  It is the lowest
// real-time priority: enough to go before every ordinary process, and below
// the kernel's own real-time threads.
#pragma once

#include <sched.h>

#include <functional>
#include <utility>

namespace tkz {

inline constexpr int kRealtimePriority = 1;

// sched_setscheduler(2) for the calling thread, so that the kernel's rules
// can be tried where the tests have no privilege to change.
using SetScheduler = std::function<int(int policy, const sched_param& param)>;

class RealtimePriority {
 public:
  RealtimePriority() = default;
  explicit RealtimePriority(SetScheduler set_scheduler) : set_scheduler_(std::move(set_scheduler)) {}
  ~RealtimePriority() { drop(); }
  RealtimePriority(const RealtimePriority&) = delete;
  RealtimePriority& operator=(const RealtimePriority&) = delete;

  // Puts the calling thread at the real-time priority when allowed; true
  // when it is there.  A child it starts begins at an ordinary priority.
  bool raise();
  // Back to the policy and priority the thread had before raise().  Keeps
  // SCHED_RESET_ON_FORK, which only a privileged thread may clear: without
  // it the kernel refuses the whole change, and the priority would stay.
  void drop();
  bool raised() const { return raised_; }

 private:
  SetScheduler set_scheduler_ = [](int policy, const sched_param& param) {
    return ::sched_setscheduler(0, policy, &param);
  };
  bool raised_ = false;
  int policy_ = SCHED_OTHER;
  sched_param param_{};
};

}  // namespace tkz
