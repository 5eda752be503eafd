/*
 * Learns how fast the clock drifts from the time between two settings, and predicts from that rate
 * the correction due at a later moment. Times are counted in ten-thousandths of an hour and
 * corrections in hundredths of a second, so the rate is the elapsed units per hundredth of drift.
 * The functions keep no state: a record comes in and a changed copy goes out.
 */
#include "tkz98/drift.h"

#include <algorithm>
#include <limits>

namespace tkz {
namespace {

constexpr int32_t kUnitsPerDay = 240000;

constexpr int32_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

}  // namespace

int32_t saturate(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Day 1 is 1 January 1990; 1 March 1992 gives 730 + 0 + 59 + 1 + 1 = 791.
int32_t day_number(int32_t yyyymmdd) {
  const int32_t year = yyyymmdd / 10000;
  const int32_t month = (yyyymmdd - year * 10000) / 100;
  const int32_t day = yyyymmdd - year * 10000 - month * 100;
  if (month < 1 || month > 12) return -1;
  if (day < 1 || day > 32) return -1;
  // Every fourth year is a leap year: right from 1901 to 2099.
  int32_t days = (year - 1990) * 365 + (year - 1989) / 4 + kDaysBeforeMonth[month - 1];
  if (month >= 3 && year % 4 == 0) ++days;
  return days + day;
}

int32_t yyyymmdd(const DateFields& date) { return date.year * 10000 + date.month * 100 + date.day; }

// Rounds down to units of 0.36 s: 12:30:00 gives 120000 + 5000 = 125000.
int32_t time_of_day_units(const TimeFields& time) {
  return time.hour * 10000 + (time.minute * 60 + time.second) * 100 / 36;
}

int32_t elapsed_until(const HistoryRecord& h, const DateFields& date, const TimeFields& time) {
  if (h.last_set_date == 0 || h.last_set_time == kSetTimeUnknown) return 0;
  const int64_t days = static_cast<int64_t>(day_number(yyyymmdd(date))) - day_number(h.last_set_date);
  const int64_t elapsed = days * kUnitsPerDay + time_of_day_units(time) - h.last_set_time;
  // A time that does not fit the count (a record decades old, or a damaged
  // one) is no time at all: clamped, it would still stand for years of
  // drift and move the clock by hours.
  if (elapsed > std::numeric_limits<int32_t>::max() || elapsed < std::numeric_limits<int32_t>::min()) return 0;
  return static_cast<int32_t>(elapsed);
}

int32_t predicted_correction(const HistoryRecord& h, const DateFields& date, const TimeFields& time) {
  if (h.drift_rate == 0) return 0;
  const int32_t elapsed = elapsed_until(h, date, time);
  if (elapsed <= 0) return 0;
  // The rate gives the whole drift since the last setting, so what was already applied comes off:
  // 1200000 units at rate 48000 is 25, less 10 applied leaves 15.
  return saturate(static_cast<int64_t>(elapsed / h.drift_rate) - h.applied_correction);
}

bool teaches_drift(const HistoryRecord& h, const DateFields& date, const TimeFields& time) {
  return h.last_set_date != 0 && elapsed_until(h, date, time) > kUnitsPerDay;
}

Learnt learn_from_setting(const HistoryRecord& h, const MarkSetting& setting) {
  Learnt learnt{h, std::nullopt};
  HistoryRecord& r = learnt.record;
  if (teaches_drift(h, setting.date, setting.time)) {
    // The mark finds only what earlier corrections left over, so they are added back: 10 found
    // after 40 applied is a drift of 50.
    const int32_t drift = saturate(static_cast<int64_t>(setting.found) + h.applied_correction);
    learnt.drift = drift;
    // A drift within 3 hundredths stores rate 0, which predicts no correction and also keeps zero
    // out of the division.
    r.drift_rate = drift < -3 || drift > 3 ? elapsed_until(h, setting.date, setting.time) / drift : 0;
  }
  r.failure_counters = 0;
  r.busy_count = 0;
  r.last_set_date = yyyymmdd(setting.date);
  r.last_set_time = time_of_day_units(setting.time);
  r.applied_correction = 0;
  return learnt;
}

}  // namespace tkz
