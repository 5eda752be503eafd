// The exchange with the telephone time service: login, the time line, and
// the setting of the clock on the service's mark.
#pragma once

#include <string_view>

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
// Returns only when the clock has been set; every failure ends the run.
void time_service_exchange(RunState& run);
// Fills run.target_time; 0, or 2 (too short), 1 (fewer than three numbers),
// 3 (a field out of range), -1 (past 23 hours after adding the second).
int parse_time_line(RunState& run, const char* text);

}  // namespace tkz
