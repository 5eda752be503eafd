// The names of the history and the log.
#pragma once

namespace tkz {

struct RunState;

// The history and log names from the program's own path; kept in the
// state directory in force (TKZ_STATE_DIR, else an installed build's
// default) when there is one.
void derive_file_names(RunState& run);

}  // namespace tkz
