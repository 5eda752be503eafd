// What tkzhist --help shows.
#pragma once

#include <string>
#include <vector>

#include "platform/program_help.h"

namespace tkz {

ProgramHelp tkzhist_help(const std::vector<std::string>& args);

}  // namespace tkz
