// The exchange with the telephone time service: login, the time line, and
// the setting of the clock on the service's mark.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/micros.h"

namespace tkz {

struct RunState;

inline constexpr std::string_view kNamePrompt = "Name";
inline constexpr std::string_view kPasswordPrompt = "Password";
inline constexpr std::string_view kWelcome = "Welcome";

// While the greeting is awaited, a line that refuses the login (below)
// fails the exchange at once.
int login_step(RunState& run, std::string_view prompt, std::string_view reply, int retries);
// Whether a line received after the password says the login was refused:
// the name or password prompt again (the prompt alone on its line, with
// its '?' or ':'); any other line is passed over.
bool login_refused(std::string_view line);
// Returns only when the clock has been set (or, for a time daemon, the
// marks measured); every failure ends the run.
void time_service_exchange(RunState& run);

// How the mark fell in the wait for it: `passes` polls of the port stood
// for the second in which it came, the DOS seconds last changed at pass
// `tick_mark` (0: they did not), and `reading_day` is the day of the
// reading, moved on where the wait passed midnight.
struct MarkArrival {
  int32_t passes = 1;
  int32_t tick_mark = 0;
  int64_t reading_day = 0;
  // Hundredths of the second the passes stand for that went before the
  // first pass (the history's new file flushed since the line's end), and
  // of those, the ones after the DOS clock's tick when it came then.
  int32_t before_passes = 0;
  int32_t ticked_before = 0;
  // How long before its receipt the mark had come off the line, as the
  // port tells it (platform.h, port_received_late).
  Micros late = 0;
};
// After the time line (run.target_time, run.clock_reading taken on
// `reading_day`): polls for the CR that ends the next line and sets the
// clock to run.target_time the moment it arrives.  Returns only when the
// clock has been set; no line end within a second, a device gone or a
// clock that refuses the setting ends the run.
MarkArrival set_clock_on_mark(RunState& run, int64_t reading_day);
// Fills run.target_time; 0, or 2 (too short), 1 (fewer than three numbers),
// 3 (a field out of range), -1 (past 23 hours after adding the second).
int parse_time_line(RunState& run, const char* text);

}  // namespace tkz
