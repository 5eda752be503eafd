// What tkzsetup --help shows.
#pragma once

#include <string>
#include <vector>

#include "platform/program_help.h"

namespace tkz {

ProgramHelp tkzsetup_help(const std::vector<std::string>& args, bool japanese_locale);
ProgramHelp tkzsetup_help_in(bool english);

}  // namespace tkz
