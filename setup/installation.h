// The installation: the two files moved into a directory on the PATH and,
// on request, the program's command appended to AUTOEXEC.BAT.
#pragma once

#include <string>

#include "setup/setup_run.h"

namespace tkz {

// Ends the run when there is no PATH to install onto; else offers to show it.
void check_path(SetupRun& run);
// Asks for a directory until one is accepted and moves the files into it.
void move_files(SetupRun& run);
// The whole installation, from the PATH to the closing message.
void install(SetupRun& run);

// The file `name` in the directory `dir` as the user gave it: a backslash
// joins a DOS path, a slash a host path, unless `dir` already ends with one.
std::string target_path(const std::string& dir, const std::string& name);

}  // namespace tkz
