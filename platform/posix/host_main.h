// The entry of every program on the host.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tkz {

// Reads the host settings; when one cannot be used, says which on one line
// of standard error and returns `bad_setting_status` without doing anything
// else.  Otherwise runs `program` over a PosixPlatform with the command line
// (args[0] is the program as it was started) and returns its code modulo
// 256, as DOS keeps an error level.  The terminal is put back however the
// program ends.
int host_main(int argc, char** argv, int bad_setting_status,
              int (*program)(Platform& platform, const std::vector<std::string>& args));

}  // namespace tkz
