/*
 * Converts between calendar dates, day counts and microsecond counts by integer arithmetic alone.
 * date_of() and time_of() split a count with the same floor_div(), so the two agree on the day
 * even before 1970, and micros_of() goes back through days_from_civil(). The functions share no
 * state, and the conversions do not check their fields: the valid_dos_ tests are for the caller to
 * run first.
 */
#include "platform/civil_time.h"

namespace tkz {

// Howard Hinnant's algorithm for days from and to civil dates.
int64_t days_from_civil(int year, unsigned month, unsigned day) {
  // The year is counted from March, which puts the leap day last. 1970-01-01 becomes y 1969, era
  // 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t days, int& year, unsigned& month, unsigned& day) {
  days += 719468;
  // Division truncates toward zero, so a negative count is first moved down by 146096 to land in
  // the era before.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// The rest of a negative count is negative, hence the + 7: day -1 gives (-1 + 7 + 4) % 7 = 3, a
// Wednesday.
uint8_t day_of_week(int64_t days) {
  // 1970-01-01 was a Thursday.
  return static_cast<uint8_t>(((days % 7) + 7 + 4) % 7);
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in_month(int year, unsigned month) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // With 0 days, a month out of range has no valid day.
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

bool valid_dos_date(const DateFields& date) {
  return date.year >= 1980 && date.year <= 2099 && date.month >= 1 && date.month <= 12 &&
         date.day >= 1 && date.day <= days_in_month(date.year, date.month);
}

bool valid_dos_time(const TimeFields& time) {
  return time.hour <= 23 && time.minute <= 59 && time.second <= 59 && time.hundredths <= 99;
}

static int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

DateFields date_of(int64_t micros) {
  const int64_t days = floor_div(micros, kMicrosPerDay);
  int year;
  unsigned month, day;
  civil_from_days(days, year, month, day);
  return DateFields{static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<uint16_t>(year),
                    day_of_week(days)};
}

TimeFields time_of(int64_t micros) {
  // Floored, so the rest is not negative: -1 us lies in day -1 and reads 23:59:59.99.
  const int64_t in_day = micros - floor_div(micros, kMicrosPerDay) * kMicrosPerDay;
  const int64_t centis = in_day / 10'000;
  return TimeFields{static_cast<uint8_t>(centis / 360'000), static_cast<uint8_t>(centis / 6000 % 60),
                    static_cast<uint8_t>(centis / 100 % 60), static_cast<uint8_t>(centis % 100)};
}

int64_t micros_of(const DateFields& date, const TimeFields& time) {
  // The weekday field is not consulted. A count split and put together again comes back rounded
  // down to 10 ms.
  const int64_t days = days_from_civil(date.year, date.month, date.day);
  const int64_t centis = ((time.hour * 60 + time.minute) * 60 + time.second) * 100LL + time.hundredths;
  return days * kMicrosPerDay + centis * 10'000;
}

}  // namespace tkz
