// The two texts that say how the hardware clock is kept: the adjtime file,
// whose third line names the time scale of the hardware clock, and the
// virtual hardware clock's one line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/micros.h"

namespace tkz {

// The time scale the hardware clock keeps.
enum class RtcZone { utc, local };

// The adjtime file: its third line is "UTC" or "LOCAL" (blanks after it
// allowed).  A missing file (empty text) or a missing or empty third line
// means UTC.  nullopt for any other third line: a hardware clock set in a
// guessed time scale would start the next boot hours off.
std::optional<RtcZone> parse_adjtime(std::string_view text);

// What a hardware clock shows: whole seconds, in its own time scale.
struct RtcTime {
  int year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  friend bool operator==(const RtcTime&, const RtcTime&) = default;
};

// The virtual hardware clock: the time it was set to and the host's
// real-time instant at which it was set (microseconds since 1970 UTC).
// It reads `time` plus the real time elapsed since `set_at`.
struct VirtualRtc {
  RtcTime time;
  Micros set_at = 0;
  friend bool operator==(const VirtualRtc&, const VirtualRtc&) = default;
};

// "YYYY-MM-DD HH:MM:SS SECONDS.MICROS\n".
std::string format_virtual_rtc(const VirtualRtc& rtc);

// The line as format_virtual_rtc writes it, byte for byte (the line feed
// may be missing); nullopt for anything else, a date that does not exist
// included.
std::optional<VirtualRtc> parse_virtual_rtc(std::string_view text);

// The seconds since 1970 of an RtcTime read as UTC.
int64_t rtc_seconds(const RtcTime& time);

}  // namespace tkz
