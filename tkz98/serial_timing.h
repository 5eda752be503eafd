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

// While it lives the program polls the port between its clock readings
// and looks at nothing of them but the seconds, as a wait for a line or a
// prompt does; the host is told so, and may idle until a character or
// the next second.
class SecondsPolling {
 public:
  explicit SecondsPolling(Platform& platform) : platform_(platform) { platform_.clock_polls_seconds(true); }
  ~SecondsPolling() { platform_.clock_polls_seconds(false); }
  SecondsPolling(const SecondsPolling&) = delete;
  SecondsPolling& operator=(const SecondsPolling&) = delete;

 private:
  Platform& platform_;
};

// While it lives the program takes what comes a line at a time (read_line,
// read_result, the collection of a time line); the host may hand over a
// line's characters at its end.
class WholeLines {
 public:
  explicit WholeLines(Platform& platform) : platform_(platform) { platform_.port_receive_lines(true); }
  ~WholeLines() { platform_.port_receive_lines(false); }
  WholeLines(const WholeLines&) = delete;
  WholeLines& operator=(const WholeLines&) = delete;

 private:
  Platform& platform_;
};

void calibrate_delay(RunState& run);
// Pauses n hundredths of a second: n * calls_per_second / 100 readings.
void delay(RunState& run, int16_t n);
// 1 when `ch` arrived within `seconds` changes of the DOS seconds, else 0.
int wait_for_char(RunState& run, uint8_t ch, int16_t seconds);

}  // namespace tkz
