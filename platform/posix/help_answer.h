// The host's answer to a command line that asks for the help or the version.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program_help.h"

namespace tkz {

// When the command line asks for the help or the version (help_asked): writes the
// text on standard output in the console's encoding (TKZ_ENCODING where it
// names one, else the locale's; an unusable value is no error here), the
// help in the language of the locale (LC_ALL, LC_MESSAGES, LANG) unless the
// command line asks for English, and returns 0, or 1 when standard output
// cannot take it.  nullopt otherwise, with nothing done.
std::optional<int> answer_help_or_version(const std::vector<std::string>& args, std::string_view program,
                                          HelpFor help);

// Whether the host's locale speaks Japanese.
bool host_locale_is_japanese();

}  // namespace tkz
