// The line that follows "Cannot initialize comm port." and says what is
// wrong: the device, by its host name, and the reason, in the run's
// language.
#pragma once

#include <string>

#include "platform/platform.h"
#include "tkz98/run_state.h"

namespace tkz {

// Empty when the host has nothing to add.  Without its line end.
std::string port_failure_line(const RunState& run, const PortFailure& failure);

}  // namespace tkz
