// How the seam's records appear in a failed expectation: as a time and a
// date, not as byte dumps.
#pragma once

#include <cstdio>
#include <ostream>

#include "platform/platform.h"

namespace tkz {

inline void PrintTo(const TimeFields& t, std::ostream* os) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%02u", unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second},
                unsigned{t.hundredths});
  *os << text;
}

inline void PrintTo(const DateFields& d, std::ostream* os) {
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u (day %u)", unsigned{d.year}, unsigned{d.month}, unsigned{d.day},
                unsigned{d.day_of_week});
  *os << text;
}

}  // namespace tkz
