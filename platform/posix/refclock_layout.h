// The two ways time daemons take samples from a reference clock, as their
// readers lay them out in memory on this host: native byte order, the C
// compiler's padding, time_t and long as the host's C library has them.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace tkz {

// One datagram on chrony's SOCK reference-clock socket.
struct SockSample {
  timeval tv;     // the system time of the sample
  double offset;  // true time minus system time, in seconds
  int pulse;      // non-zero for a pulse without the second it marks
  int leap;       // 0 none, 1 a second inserted, 2 one deleted at the day's end
  int pad;        // zero, so that no stray memory leaves the process
  int magic;      // kSockMagic
};

inline constexpr int kSockMagic = 0x534f434b;

// The NTP shared-memory segment of one unit (SysV key 0x4e545030 + unit),
// which chrony's SHM driver and ntpd's read.
struct ShmTime {
  // 0: the reader takes the values when `valid` is set; 1: only when
  // `count` is the same before and after its read.  Either clears `valid`.
  int mode;
  volatile int count;
  time_t clock_sec;  // the true time of the sample
  int clock_usec;
  time_t receive_sec;  // the system time at which it was taken
  int receive_usec;
  int leap;
  int precision;  // log2 of the sample's resolution in seconds
  int nsamples;
  volatile int valid;
  unsigned clock_nsec;  // the same instants to the nanosecond
  unsigned receive_nsec;
  int dummy[8];
};

#if defined(__x86_64__) || defined(__aarch64__)
// The layouts every 64-bit Linux build of the daemons reads.
static_assert(sizeof(SockSample) == 40 && offsetof(SockSample, offset) == 16 && offsetof(SockSample, magic) == 36);
static_assert(sizeof(ShmTime) == 96 && offsetof(ShmTime, clock_sec) == 8 && offsetof(ShmTime, receive_sec) == 24 &&
              offsetof(ShmTime, valid) == 48 && offsetof(ShmTime, clock_nsec) == 52);
#endif

}  // namespace tkz
