// The questions of the installer, which build the time-setting program's
// command line piece by piece.
#pragma once

#include "setup/setup_run.h"

namespace tkz {

// Asks every question in order, from the banner to the extra modem command,
// appending to run.command_line.  Ends the run at an abort answer.
void run_dialogue(SetupRun& run);

}  // namespace tkz
