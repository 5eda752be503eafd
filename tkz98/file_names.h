// The names of the history and the log.
#pragma once

namespace tkz {

struct RunState;

// The history and log names from the program's own path; kept in the
// directory TKZ_STATE_DIR names when it is set.
void derive_file_names(RunState& run);

}  // namespace tkz
