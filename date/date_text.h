// Reading a date text ("year-month-day") into the date record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace tkz {

// The date text holds at most this many characters; a longer text is no date.
inline constexpr std::size_t kDateTextMax = 19;

struct ScannedDate {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
};

// The three numbers of "%u-%u-%u" (blanks before a number skipped, each
// hyphen right after its number), each cut to 16 bits, the width of the
// date's numbers; nullopt when fewer than three are found.
std::optional<ScannedDate> scan_date_text(const std::string& text);

// Takes each scanned value that passes its test into `record`; a field
// whose value fails keeps what it held.  The month and day tests compare
// the value plus one in 16 bits, so 65535 wraps round and is taken (stored
// as 255, which the set-date then refuses), as is 0.
void take_scanned_date(const ScannedDate& scanned, DateFields& record);

}  // namespace tkz
