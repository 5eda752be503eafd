// The entry of every program on the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/program_help.h"

namespace tkz {

// A command line that holds --help or --version is answered from `help` (under the
// program's `name`) and nothing else is done.  Otherwise reads the host
// settings in `uses`, the ones the program uses; when one cannot be used,
// says which on one line of standard error and returns `bad_setting_status`
// without doing anything else.  Otherwise runs `program` over a PosixPlatform with the command line
// (args[0] is the program as it was started) and returns its code modulo
// 256, as DOS keeps an error level.  The terminal is put back however the
// program ends.  `default_state_dir` is where the history and log are kept
// when TKZ_STATE_DIR is unset (state_dir_default.h); nullopt keeps them
// beside the program.
int host_main(int argc, char** argv, int bad_setting_status, HostSettingSet uses,
              int (*program)(Platform& platform, const std::vector<std::string>& args), std::string_view name,
              HelpFor help, std::optional<std::string_view> default_state_dir = std::nullopt);

}  // namespace tkz
