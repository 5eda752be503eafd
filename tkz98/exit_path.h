// The ways a run ends once it has read its history: the plain finish and
// the exit path through which every run that reached the port ends.
#pragma once

#include <cstdint>

namespace tkz {

struct RunState;

[[noreturn]] void exit_path(RunState& run, int16_t code);
// Writes the history and the log line and ends the run with `code`.
[[noreturn]] void finish_run(RunState& run, int code);
// Ends the run as one that was stopped (Failure::stopped) when a break was
// requested and the run is armed for it.
void poll_break(RunState& run);

}  // namespace tkz
