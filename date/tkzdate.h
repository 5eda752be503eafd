// The date utility: sets the date, from its command line or typed after the
// current date is shown, at the start of a new second, and shows the date
// then in force.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tkz {

// The host settings tkzdate reads and checks.
inline constexpr HostSettingSet kTkzdateSettings{HostSetting::clock, HostSetting::encoding, HostSetting::rtc,
                                                 HostSetting::adjtime};

// args[0] is the program path; every later argument is the date text, so
// that the last one counts.  Returns 0; 1 when the host refused to set the
// clock or the time of day does not exist on the date (a date the system
// itself refuses is not an error); 12 when the date was set but the
// hardware clock was not.
int run_tkzdate(Platform& platform, const std::vector<std::string>& args);

}  // namespace tkz
