// Where tkz98 keeps its history and log, and tkzhist looks for them, when
// TKZ_STATE_DIR is unset.  The build compiles a program's main.cpp twice:
// for the build tree, where the files stay beside the executable (none
// here), and for installation, with TKZ_INSTALLED_STATE_DIR defined as the
// directory configured for installed programs (/var/lib/tkz98 unless the
// build says otherwise).  Only main.cpp files include this header.
#pragma once

#include <optional>
#include <string_view>

namespace tkz {

#ifdef TKZ_INSTALLED_STATE_DIR
constexpr std::optional<std::string_view> kDefaultStateDir = TKZ_INSTALLED_STATE_DIR;
#else
constexpr std::optional<std::string_view> kDefaultStateDir = std::nullopt;
#endif

}  // namespace tkz
