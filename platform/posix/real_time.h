// The host's real-time clock as a wait for an instant of it sees it: read,
// and slept on until an instant.  The host's own, or one a test plays, so
// that what a wait does about a late wake-up can be shown.
#pragma once

#include "platform/micros.h"

namespace tkz {

class RealTime {
 public:
  virtual ~RealTime() = default;
  // Microseconds since 1970 UTC.
  virtual Micros now() = 0;
  // Returns at `real` or later (how much later is the host's business);
  // a signal does not end the sleep early.
  virtual void sleep_until(Micros real) = 0;
};

class HostRealTime final : public RealTime {
 public:
  Micros now() override;
  void sleep_until(Micros real) override;
};

}  // namespace tkz
