// The kernel's NTP state (adjtimex(2)): whether a time daemon keeps the
// host's clock synchronised.
#pragma once

#include "platform/platform.h"

namespace tkz {

// The largest maximum error the kernel keeps; it reaches it, and marks its
// clock unsynchronised, when no time source has updated it for hours.
inline constexpr long kUnsyncedMaxErrorUs = 16'000'000;

// The maximum error under which another source counts as keeping the
// clock.  The kernel adds half a millisecond to it every second that no
// source updates it, but leaves its state at TIME_OK until the error
// reaches its limit, about nine hours after a daemon stopped: a clock that
// may be a second wrong is no longer kept by anyone.
inline constexpr long kSyncedMaxErrorUs = 1'000'000;

// What a read of the NTP state means: `result` as ntp_adjtime returned it
// (TIME_OK ... TIME_ERROR, or -1), with the status bits and the maximum
// error it filled in.  Synchronised when the kernel says so (a result
// other than TIME_ERROR) and its maximum error is under a second.
ClockSync clock_sync_of(int result, int status, long max_error_us);

// The kernel's state now; never synchronised when it cannot be read.
ClockSync kernel_clock_sync();

}  // namespace tkz
