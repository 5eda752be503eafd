// Starting the time-setting program at every boot: its command appended to
// AUTOEXEC.BAT on the boot drive.
#pragma once

#include "setup/setup_run.h"

namespace tkz {

// Asks whether to write AUTOEXEC.BAT and on which drive, and appends
// autoexec_line to it as a line of its own.
void append_to_autoexec(SetupRun& run);

}  // namespace tkz
