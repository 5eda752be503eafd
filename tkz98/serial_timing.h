// Pauses counted in readings of the DOS clock, the wait for one
// character, and the polling primitives every wait of the program uses.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace tkz {

struct RunState;

// Reads the DOS clock; a requested break ends the run here (see RunState).
TimeFields read_clock(RunState& run);
// port_receive with the same break check.
uint16_t receive_char(RunState& run, uint8_t& ch);

// A hint to the platform about how the program waits, given while it
// lives.
template <void (Platform::*Hint)(bool)>
class WaitHint {
 public:
  explicit WaitHint(Platform& platform) : platform_(platform) { (platform_.*Hint)(true); }
  ~WaitHint() { (platform_.*Hint)(false); }
  WaitHint(const WaitHint&) = delete;
  WaitHint& operator=(const WaitHint&) = delete;

 private:
  Platform& platform_;
};

// The program polls the port between its clock readings and looks at
// nothing of them but the seconds, as a wait for a line or a prompt does;
// the host may idle until a character or the next second.
using SecondsPolling = WaitHint<&Platform::clock_polls_seconds>;
// The program takes what comes a line at a time (read_line, read_result,
// the collection of a time line); the host may hand over a line's
// characters at its end.
using WholeLines = WaitHint<&Platform::port_receive_lines>;

void calibrate_delay(RunState& run);
// Pauses n hundredths of a second: n * calls_per_second / 100 readings.
void delay(RunState& run, int16_t n);
// 1 when `ch` arrived within `seconds` changes of the DOS seconds, else 0.
int wait_for_char(RunState& run, uint8_t ch, int16_t seconds);

}  // namespace tkz
