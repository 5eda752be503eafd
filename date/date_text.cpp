#include "date/date_text.h"

#include <cstdio>

namespace tkz {

std::optional<ScannedDate> scan_date_text(const std::string& text) {
  // The C library's own scanner, so that signs, blanks and overlong digit
  // runs are read exactly as the format reads them everywhere else.
  unsigned year = 0;
  unsigned month = 0;
  unsigned day = 0;
  if (std::sscanf(text.c_str(), "%u-%u-%u", &year, &month, &day) != 3) return std::nullopt;
  return ScannedDate{static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day)};
}

void take_scanned_date(const ScannedDate& scanned, DateFields& record) {
  if (scanned.year >= 1980 && scanned.year <= 2099) record.year = scanned.year;
  if (static_cast<uint16_t>(scanned.month + 1) <= 13) record.month = static_cast<uint8_t>(scanned.month);
  if (static_cast<uint16_t>(scanned.day + 1) <= 32) record.day = static_cast<uint8_t>(scanned.day);
}

}  // namespace tkz
