// Drift learning, as a function of the history record alone: the time
// since the last setting, the correction the learnt rate predicts, and
// what a setting on the service's mark makes of the record.  The program
// and the viewer's replay of the log share it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.h"
#include "tkz98/history_record.h"

namespace tkz {

// Sums of drift values stay in 32 bits as stored, but saturate instead of
// wrapping: a record far out of the ordinary must not turn into a small
// correction of the wrong sign.
int32_t saturate(int64_t value);
// 1 January 1990 is day 1; -1 for a month outside 1..12 or a day outside 1..32.
int32_t day_number(int32_t yyyymmdd);
int32_t yyyymmdd(const DateFields& date);
// hour * 10000 + (minute * 60 + second) * 100 / 36.
int32_t time_of_day_units(const TimeFields& time);

// Ten-thousandths of an hour from the last setting to `time` on `date`; 0
// when nothing is recorded, when the setting's time is not known, and when
// the time does not fit 32 bits.
int32_t elapsed_until(const HistoryRecord& h, const DateFields& date, const TimeFields& time);
// The correction the learnt rate predicts at `time` on `date`, less what
// has been applied since the setting: hundredths, 0 without a rate or
// before the setting.
int32_t predicted_correction(const HistoryRecord& h, const DateFields& date, const TimeFields& time);

// A setting of the clock on the service's mark, as drift learning sees it.
struct MarkSetting {
  DateFields date;  // the day of the setting
  TimeFields time;  // the time the clock was set to
  // What the mark found beyond the corrections already in the record's
  // applied_correction (the one predicted at the start of the run
  // included): hundredths, positive when the clock was behind.
  int32_t found = 0;
};

// Whether a setting at `time` on `date` teaches the drift rate: more than
// a day has passed since the last setting.
bool teaches_drift(const HistoryRecord& h, const DateFields& date, const TimeFields& time);

struct Learnt {
  HistoryRecord record;  // after the setting: a new interval from it
  // Where the setting taught the drift rate, the whole drift since the
  // last setting (hundredths) from which it was learnt.
  std::optional<int32_t> drift;
};
// What the setting makes of the record: the drift rate learnt where it
// teaches one (a drift of three hundredths or less counts as none), the
// counters cleared and the interval started anew at the setting.
Learnt learn_from_setting(const HistoryRecord& h, const MarkSetting& setting);

}  // namespace tkz
