/*
 * Reads the kernel's NTP state and judges whether the clock is being kept; the judging works on
 * plain values, apart from the system call.
 */
#include "platform/posix/kernel_sync.h"

#include <sys/timex.h>

namespace tkz {
namespace {

const char* state_name(int result) {
  switch (result) {
    case TIME_OK: return "TIME_OK";
    case TIME_INS: return "TIME_INS";
    case TIME_DEL: return "TIME_DEL";
    case TIME_OOP: return "TIME_OOP";
    case TIME_WAIT: return "TIME_WAIT";
    case TIME_ERROR: return "TIME_ERROR";
    default: return "unknown";
  }
}

}  // namespace

ClockSync clock_sync_of(int result, int status, long max_error_us) {
  ClockSync sync;
  // A failed read returns the ClockSync as constructed, with no state name or error filled in.
  if (result < 0) return sync;
  sync.state = state_name(result);
  if (result == TIME_ERROR && (status & STA_UNSYNC) != 0) sync.state += ", STA_UNSYNC";
  sync.max_error_us = max_error_us;
  // 999999 still counts as synchronised, 1000000 does not, whatever state the kernel reports.
  sync.synchronised = result != TIME_ERROR && max_error_us >= 0 && max_error_us < kSyncedMaxErrorUs;
  return sync;
}

ClockSync kernel_clock_sync() {
  timex state{};
  state.modes = 0;  // read only
  const int result = ::ntp_adjtime(&state);
  return clock_sync_of(result, state.status, state.maxerror);
}

}  // namespace tkz
