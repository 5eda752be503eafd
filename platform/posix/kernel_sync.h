// The kernel's NTP state (adjtimex(2)): whether a time daemon keeps the
// host's clock synchronised.
#pragma once

#include "platform/platform.h"

namespace tkz {

// The largest maximum error the kernel keeps; it reaches it, and marks its
// clock unsynchronised, when no time source has updated it for hours.
inline constexpr long kUnsyncedMaxErrorUs = 16'000'000;

// What a read of the NTP state means: `result` as ntp_adjtime returned it
// (TIME_OK ... TIME_ERROR, or -1), with the status bits and the maximum
// error it filled in.  Synchronised when the kernel says so (a result
// other than TIME_ERROR), and also when its maximum error is below its
// limit: a daemon that keeps the hardware clock to itself leaves
// STA_UNSYNC set, yet keeps the maximum error small.
ClockSync clock_sync_of(int result, int status, long max_error_us);

// The kernel's state now; never synchronised when it cannot be read.
ClockSync kernel_clock_sync();

}  // namespace tkz
