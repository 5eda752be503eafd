// The host's clocks as the line simulator reads them.
#pragma once

#include "line/time_service.h"
#include "platform/serial_peer.h"

namespace tkz {

// CLOCK_MONOTONIC in microseconds: the peer's clock in the simulator.
Micros monotonic_micros();

// Local time (TZ) of the host's real-time clock plus `offset`, at a time of
// the monotonic clock.
TimeService::LocalTime host_local_time(Micros offset);

}  // namespace tkz
