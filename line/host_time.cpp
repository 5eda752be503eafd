/*
 * Maps a monotonic time to local time by adding the present gap between the host's two clocks,
 * then the zone's offset at that moment.
 */
#include "line/host_time.h"

#include <time.h>

namespace tkz {
namespace {

Micros micros(const timespec& t) { return static_cast<Micros>(t.tv_sec) * 1'000'000 + t.tv_nsec / 1'000; }

}  // namespace

TimeService::LocalTime host_local_time(Micros offset) {
  return [offset](Micros monotonic) {
    timespec real{}, mono{};
    ::clock_gettime(CLOCK_REALTIME, &real);
    ::clock_gettime(CLOCK_MONOTONIC, &mono);
    const int64_t utc = monotonic + (micros(real) - micros(mono)) + offset;
    int64_t seconds = utc / 1'000'000;
    // Division rounds toward zero; this floors instead, so -1 µs falls in second -1.
    if (utc % 1'000'000 < 0) --seconds;
    const time_t when = static_cast<time_t>(seconds);
    tm local{};
    ::localtime_r(&when, &local);
    return utc + static_cast<int64_t>(local.tm_gmtoff) * 1'000'000;
  };
}

}  // namespace tkz
