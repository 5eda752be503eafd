// The state of one run of the installer.  A run is created afresh over a
// platform; nothing of it lives anywhere else.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/program.h"

namespace tkz {

inline constexpr int kStatusInstalled = 0;
inline constexpr int kStatusAborted = 255;
inline constexpr int kStatusNoExtraCommand = 1;

// The time service's telephone number, always dialled after option L.
inline constexpr std::string_view service_number = "0471234567";

// The files that are moved onto the PATH.  They are moved in the reverse of
// this order: the batch file first.
inline constexpr std::array<const char*, 2> file_names = {"TKZ98.EXE", "TKZ.BAT"};

// DOS keeps at most 41 typed characters of a buffered line.
inline constexpr std::size_t kAnswerSize = 41;
inline constexpr int kHighestInterval = 99;

struct SetupRun {
  explicit SetupRun(Platform& p) : platform(p), current_dir(p.files().current_directory()) {}
  SetupRun(const SetupRun&) = delete;
  SetupRun& operator=(const SetupRun&) = delete;

  Platform& platform;
  // Read before anything is written; the sources are taken from here.
  std::string current_dir;
  std::string command_line = "TKZ98 ";
  std::string autoexec_line;
  bool long_carrier_wait = false;  // S7=30: the modem waits 30 s for a carrier
  std::string path_text;
};

// A name in the current directory.
std::string in_current_dir(const SetupRun& run, const std::string& name);

// The host path that a DOS or host path given by the user stands for, a
// relative one taken from the current directory; nullopt for a drive that
// does not exist.
std::optional<std::string> resolve_path(SetupRun& run, const std::string& path);

}  // namespace tkz
