// The time-setting program as a whole.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tkz {

// Start-up, the due check, the call and the exit path.  Returns the exit
// code (the host takes it modulo 256) after ending the program on
// `platform`.
// The host settings tkz98 reads and checks.
inline constexpr HostSettingSet kTkz98Settings{HostSetting::port,       HostSetting::clock,
                                               HostSetting::timeout_unit, HostSetting::encoding,
                                               HostSetting::login_name, HostSetting::login_password,
                                               HostSetting::state_dir,    HostSetting::lock_dir,
                                               HostSetting::rtc,          HostSetting::adjtime,
                                               HostSetting::refclock,     HostSetting::refclock_marks};

int run_tkz98(Platform& platform, const std::vector<std::string>& args);

}  // namespace tkz
