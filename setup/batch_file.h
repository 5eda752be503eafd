// TKZ.BAT: the one line that starts the time-setting program with the
// options the user chose.
#pragma once

#include "setup/setup_run.h"

namespace tkz {

// Takes autoexec_line from command_line, adds " %1 %2" to command_line so
// that options given to the batch file reach the program, and writes
// command_line as the one line of TKZ.BAT in the current directory.
void write_batch_file(SetupRun& run);

}  // namespace tkz
