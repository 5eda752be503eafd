/*
 * Reads the kernel's clocks as whole microseconds, dropping any remainder, and sleeps until an
 * absolute monotonic time.
 */
#include "platform/posix/posix_time.h"

#include <time.h>

namespace tkz {
namespace {

Micros micros_of(const timespec& ts) { return static_cast<Micros>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000; }

}  // namespace

Micros monotonic_micros() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return micros_of(ts);
}

Micros realtime_micros() {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return micros_of(ts);
}

void sleep_until(Micros deadline) {
  if (deadline <= 0) return;
  timespec ts;
  // Splits the deadline into seconds and nanoseconds: 2'500'000 gives 2 s and 500'000'000 ns.
  ts.tv_sec = static_cast<time_t>(deadline / 1'000'000);
  ts.tv_nsec = static_cast<long>(deadline % 1'000'000) * 1000;
  ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

}  // namespace tkz
