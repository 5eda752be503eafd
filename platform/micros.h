// Time in microseconds, as every side of the seam counts it: virtual time
// in the simulated machine, a monotonic or real-time clock on the host.
#pragma once

#include <cstdint>
#include <limits>

namespace tkz {

using Micros = int64_t;
inline constexpr Micros kNever = std::numeric_limits<Micros>::max();

}  // namespace tkz
