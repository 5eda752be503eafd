// Paths as the user gives them: a DOS path ("C:\TOOLS") names a place on a
// DOS drive, which on the host is a directory named by TKZ_DRIVE_<letter>;
// anything else is a host path and is taken as it stands.
#pragma once

#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tkz {

// The longest path the host takes, in bytes (its terminator left out).
inline constexpr std::size_t kLongestHostPath = PATH_MAX - 1;

// A drive letter followed by a colon.
bool is_dos_path(std::string_view path);

// The host path that `path` stands for.  In a DOS path backslashes separate
// the components and each component is matched against the names that exist
// whatever their letter case (an exact match first), so that C:\AUTOEXEC.BAT
// finds autoexec.bat; a component that matches nothing is kept as written,
// so that a file about to be created gets its name.  "." and ".." move
// within the drive, never above its root.  nullopt for a DOS path on a drive
// whose variable is unset: that drive does not exist.  A host path is
// returned unchanged, letter case included.
std::optional<std::string> host_path(Platform& platform, const std::string& path);

// `dir` and `name` joined by one slash.
std::string join_host_path(const std::string& dir, const std::string& name);

}  // namespace tkz
