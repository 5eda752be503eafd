#include "tkz98/serial_timing.h"

#include <cstdint>

#include "tkz98/exit_path.h"
#include "tkz98/run_state.h"

namespace tkz {
namespace {

// A run of counted readings that ends only when the program says so.
constexpr int64_t kEveryReading = INT64_MAX;

}  // namespace

TimeFields read_clock(RunState& run) {
  const TimeFields now = run.platform.get_time();
  poll_break(run);
  return now;
}

uint16_t receive_char(RunState& run, uint8_t& ch) {
  const Result<uint8_t> received = run.platform.port_receive();
  if (received.ok()) ch = *received;
  poll_break(run);
  return received.status().port_status();
}

void calibrate_delay(RunState& run) {
  if (run.settings.no_calibration != 0) return;
  run.calls_per_second = 1;
  // Of these readings only the seconds are looked at: the host may idle
  // just where they change.
  run.platform.clock_count_readings(kEveryReading);
  // Start counting at a second boundary.
  run.clock_reading = read_clock(run);
  uint8_t noted = run.clock_reading.second;
  while (run.clock_reading.second == noted) run.clock_reading = read_clock(run);
  noted = run.clock_reading.second;
  for (;;) {
    const uint32_t before = run.calls_per_second;
    run.calls_per_second = before + 1;
    if (before == 0) break;  // the count overflowed
    if (run.clock_reading.second != noted) break;
    run.clock_reading = read_clock(run);
  }
  run.platform.clock_count_readings(0);
}

void delay(RunState& run, int16_t n) {
  if (run.settings.no_calibration != 0) return;
  // In 64 bits: a fast host reads its clock millions of times a second,
  // which would overflow the product in 32 bits and lose the pause.
  const int64_t readings = static_cast<int64_t>(n) * run.calls_per_second / 100;
  // Nothing of the readings is looked at but how many there are: the host
  // may idle through them at once.
  run.platform.clock_count_readings(readings);
  for (int64_t i = 0; i < readings; ++i) (void)read_clock(run);
}

int wait_for_char(RunState& run, uint8_t ch, int16_t seconds) {
  run.clock_reading = read_clock(run);
  uint8_t noted = run.clock_reading.second;
  const SecondsPolling polling(run.platform);
  // No character comes from a device that went away.
  while (seconds != 0 && !run.platform.port_gone()) {
    if (run.platform.port_waiting() > 0) {
      uint8_t got = 0;
      (void)receive_char(run, got);
      if (got == ch) return 1;
      continue;  // dropped; while characters keep coming no second is counted
    }
    run.clock_reading = read_clock(run);
    if (run.clock_reading.second != noted) {
      noted = run.clock_reading.second;
      --seconds;
    }
  }
  return 0;
}

}  // namespace tkz
