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

namespace tkz {

inline constexpr int kRealtimePriority = 1;

class RealtimePriority {
 public:
  RealtimePriority() = default;
  ~RealtimePriority() { drop(); }
  RealtimePriority(const RealtimePriority&) = delete;
  RealtimePriority& operator=(const RealtimePriority&) = delete;

  // Puts the calling thread at the real-time priority when allowed; true
  // when it is there.  A child it starts begins at an ordinary priority.
  bool raise();
  // Back to the policy and priority the thread had before raise().
  void drop();
  bool raised() const { return raised_; }

 private:
  bool raised_ = false;
  int policy_ = SCHED_OTHER;
  sched_param param_{};
};

}  // namespace tkz
