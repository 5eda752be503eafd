// What tkzsetup --help shows.
#pragma once

#include <string>
#include <vector>

#include "platform/program_help.h"

namespace tkz {

ProgramHelp tkzsetup_help(const std::vector<std::string>& args);

}  // namespace tkz
