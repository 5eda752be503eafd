// The installer as a whole.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tkz {

// One whole run: the questions, TKZ.BAT and the installation.  Arguments are
// ignored.  Returns the exit status after ending the program on `platform`.
// The host settings tkzsetup reads and checks.
inline constexpr HostSettingSet kTkzsetupSettings{HostSetting::encoding, HostSetting::drives};

int run_tkzsetup(Platform& platform, const std::vector<std::string>& args);

}  // namespace tkz
