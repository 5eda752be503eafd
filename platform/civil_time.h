// Calendar arithmetic shared by the clock backends.  Proleptic Gregorian,
// no time zones: callers convert between UTC and local time themselves.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace tkz {

inline constexpr int64_t kMicrosPerSecond = 1'000'000;
inline constexpr int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

// Days since 1970-01-01 of a date, and back.
int64_t days_from_civil(int year, unsigned month, unsigned day);
void civil_from_days(int64_t days, int& year, unsigned& month, unsigned& day);

// 0 = Sunday.
uint8_t day_of_week(int64_t days);

bool is_leap_year(int year);
unsigned days_in_month(int year, unsigned month);

// The dates and times DOS accepts.
bool valid_dos_date(const DateFields& date);
bool valid_dos_time(const TimeFields& time);

// A count of microseconds since 1970-01-01 00:00 of some local time scale,
// split into DOS date and time fields (hundredths truncated), and back.
DateFields date_of(int64_t micros);
TimeFields time_of(int64_t micros);
int64_t micros_of(const DateFields& date, const TimeFields& time);

}  // namespace tkz
