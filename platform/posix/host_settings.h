// What DOS and the BIOS configured outside the programs, taken on the host
// from TKZ_* environment variables: which device is the serial port, which
// clock the programs read and set, the length of one port time-out unit and
// the console's encoding.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tkz {

enum class ConsoleEncoding { utf8, cp932 };

struct HostSettings {
  std::string port = "/dev/ttyS0";
  // The virtual clock's file; nullopt for the host's own clock.
  std::optional<std::string> clock_file;
  // The virtual clock's offset from real time as the file held it.
  int64_t clock_offset_us = 0;
  int64_t timeout_unit_ms = 1000;
  ConsoleEncoding encoding = ConsoleEncoding::utf8;
  // Where tkz98 keeps its history and log: TKZ_STATE_DIR, else the
  // build's default (host_main); nullopt: beside the program.
  std::optional<std::string> state_dir;
};

// Either usable settings or the one line that says which variable is wrong.
struct HostSettingsResult {
  std::optional<HostSettings> settings;
  std::string error;
};

// An environment lookup; an empty value counts as unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Reads every setting; `locale_codeset` is the encoding used when
// TKZ_ENCODING is unset.  Reads the virtual clock's file and looks at the
// state directory, so that a clock or a directory that cannot be used
// stops the program before it does anything.
HostSettingsResult read_host_settings(const EnvLookup& env, std::string_view locale_codeset);

// The same over the process's environment and locale.
HostSettingsResult read_host_settings_from_environment();

// UTF-8 or one of the spellings of code page 932, in any letter case.
std::optional<ConsoleEncoding> encoding_named(std::string_view name);

// The farthest the virtual clock may stand from real time: 100 years of
// 365.2425 days, in microseconds.  Beyond it a date no longer fits the
// clock's arithmetic, and no clock that is meant to be right is that far off.
inline constexpr int64_t kClockOffsetLimitUs = 100LL * 31'556'952 * 1'000'000;

// The virtual clock file's content: one signed decimal integer on one line
// (the line feed may be missing); empty means 0.  nullopt for anything else.
std::optional<int64_t> parse_clock_offset(std::string_view text);

}  // namespace tkz
