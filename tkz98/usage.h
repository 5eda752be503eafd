// What tkz98 --help shows: every option, the host settings and the exit
// statuses, in the message language of the command line.
#pragma once

#include <string>
#include <vector>

#include "platform/program_help.h"

namespace tkz {

// Japanese, or English when option U is among the arguments.
ProgramHelp tkz98_help(const std::vector<std::string>& args);
ProgramHelp tkz98_help_in(bool english);

}  // namespace tkz
