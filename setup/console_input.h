// The console questions of the installer and its way out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "setup/setup_run.h"

namespace tkz {

// Erases the cursor's screen line, shows `prompt` and reads one answer of at
// most `max_bytes` bytes, asking again (over the same line) for as long as
// the answer is longer: an answer is never cut short and then used.  A NUL
// ends the answer.  The end of the input ends the run as abort_setup()
// does: no answer will ever come.
std::string prompt_line(SetupRun& run, std::string_view prompt, std::size_t max_bytes = kAnswerSize);

// Asks with `prompt` until the answer begins with a decimal number (blanks
// before it skipped, anything after it ignored) and returns the number,
// held to the range of a 16-bit value.
int16_t prompt_number(SetupRun& run, std::string_view prompt);

// Says that the setup was broken off and ends the run with status 255.
// Nothing done so far is undone.
[[noreturn]] void abort_setup(SetupRun& run);

// Ends the run with `code`, silently.
[[noreturn]] void end_setup(int code);

// The first character of an answer, 0 for an empty one.
char first_char(const std::string& answer);
bool is_yes(const std::string& answer);
bool is_no(const std::string& answer);

}  // namespace tkz
