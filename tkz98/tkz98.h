// The time-setting program as a whole.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tkz {

// Start-up, the due check, the call and the exit path.  Returns the exit
// code (the host takes it modulo 256) after ending the program on
// `platform`.
int run_tkz98(Platform& platform, const std::vector<std::string>& args);

}  // namespace tkz
