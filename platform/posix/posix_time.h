// The host's time sources, in microseconds, and sleeping on them.
#pragma once

#include "platform/micros.h"

namespace tkz {

// A clock that never jumps, for time-outs and pacing.
Micros monotonic_micros();
// The host's real-time clock: microseconds since 1970 UTC.
Micros realtime_micros();
// Sleeps until the monotonic clock reaches `deadline`, or a signal arrives.
void sleep_until(Micros deadline);

}  // namespace tkz
