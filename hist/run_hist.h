// The history and log viewer as a whole: finds the time-setting program's
// history and log (or takes them from the command line), shows them in
// words and draws the picture of the drift.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tkz {

// Exit statuses.
inline constexpr int kHistOk = 0;
inline constexpr int kHistBadCommandLine = 1;
inline constexpr int kHistCannotRead = 2;   // a file missing or unreadable, or the picture not written
inline constexpr int kHistBadContents = 3;  // a history of the wrong size; a log empty, in UTF-8 or with foreign lines

// The host settings tkzhist reads and checks: it finds the files in the
// state directory and tells the correction due by the clock.
inline constexpr HostSettingSet kTkzhistSettings{HostSetting::clock, HostSetting::encoding,
                                                 HostSetting::state_dir_to_read};

// args[0] is the program as it was started.
int run_tkzhist(Platform& platform, const std::vector<std::string>& args);

}  // namespace tkz
