// The frame of a run: start-up, the due check, and the exit path through
// which every run that reached the port ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tkz {

struct Run;

// The whole program: returns the exit code (the caller takes it modulo 256).
int run_tkz98(Platform& platform, const std::vector<std::string>& args);

// The history and log names from the program's own path.
void derive_file_names(Run& run);
// Returns only when the service is to be called.
void due_check(Run& run);
[[noreturn]] void exit_path(Run& run, int16_t code);
// Writes the history and the log line and ends the run with `code`.
[[noreturn]] void finish_run(Run& run, int code);
// Ends the run through the exit path with -2 when a break was requested
// and the run is armed for it.
void poll_break(Run& run);

}  // namespace tkz
