// What tkzhist --help shows.
#pragma once

#include <string>
#include <vector>

#include "platform/program_help.h"

namespace tkz {

// English unless the locale is Japanese; -U, --english or U on the
// command line asks for English.
ProgramHelp tkzhist_help(const std::vector<std::string>& args, bool japanese_locale);
ProgramHelp tkzhist_help_in(bool english);

}  // namespace tkz
