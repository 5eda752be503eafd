/*
 * Reads the host's real-time clock and sleeps on it until an absolute instant.
 */
#include "platform/posix/real_time.h"

#include <time.h>

#include <cerrno>

#include "platform/civil_time.h"
#include "platform/posix/posix_time.h"

namespace tkz {

Micros HostRealTime::now() { return realtime_micros(); }

void HostRealTime::sleep_until(Micros real) {
  Micros seconds = real / kMicrosPerSecond;
  // Rounds down, since tv_nsec may not be negative: -1 us becomes second -1 and 999,999,000 ns.
  if (real % kMicrosPerSecond < 0) --seconds;
  timespec ts;
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>(real - seconds * kMicrosPerSecond) * 1000;
  // The instant is absolute, so a restart after a signal adds no delay.
  while (::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace tkz
