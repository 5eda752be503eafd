// The host's clocks as the line simulator reads them.
#pragma once

#include "line/time_service.h"
#include "platform/micros.h"
#include "platform/posix/posix_time.h"

namespace tkz {

// The peer's clock in the simulator is monotonic_micros().

// Local time (TZ) of the host's real-time clock plus `offset`, at a time of
// the monotonic clock.
TimeService::LocalTime host_local_time(Micros offset);

}  // namespace tkz
