// What tkz98 --help shows: every option, the host settings and the exit
// statuses, in the language of the locale or of the command line.
#pragma once

#include <string>
#include <vector>

#include "platform/program_help.h"

namespace tkz {

// Japanese in a Japanese locale unless option U is among the arguments,
// else English.
ProgramHelp tkz98_help(const std::vector<std::string>& args, bool japanese_locale);
ProgramHelp tkz98_help_in(bool english);

}  // namespace tkz
