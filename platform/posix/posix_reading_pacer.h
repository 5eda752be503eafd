// The pace of clock readings on the host.
//
// The programs count their pauses in clock readings, calibrated once per
// run, and wait for a second boundary or a character by reading the clock
// in a loop.  So that such a loop does not spin a core, each reading idles
// up to the next tick of a fixed grid, one `period` apart: reading k of a
// run of readings ends no earlier than k periods after the first began.  A
// reading cut short by a character, or one that woke late, leaves the grid
// where it was, so n readings last n periods.  A program that was busy
// elsewhere for many periods (a port time-out) finds the grid restarted from
// the moment it reads again, rather than racing through readings to catch
// up.
#pragma once

#include "platform/micros.h"

namespace tkz {

class ReadingPacer {
 public:
  explicit ReadingPacer(Micros period = 1000) : period_(period) {}

  // The time until which a reading that starts at `now` idles (in the past
  // for a reading that catches up).
  Micros deadline(Micros now) {
    Micros next = last_ + period_;
    if (last_ == kUnset || next + kCatchUpPeriods * period_ < now) next = now + period_;
    last_ = next;
    return next;
  }

  Micros period() const { return period_; }

 private:
  static constexpr Micros kUnset = -1;
  // Lateness made up for; beyond it the program was busy elsewhere.
  static constexpr Micros kCatchUpPeriods = 10;
  Micros period_;
  Micros last_ = kUnset;
};

}  // namespace tkz
