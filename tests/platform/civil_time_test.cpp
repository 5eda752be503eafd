/*
 * Checks the calendar arithmetic: day numbers counted from 1970-01-01, the DOS range of 1980 to
 * 2099, and microseconds split into date and time fields.
 */
#include "platform/civil_time.h"

#include <gtest/gtest.h>

#include "support/printers.h"

namespace tkz {
namespace {

TEST(CivilTime, DaysAndDatesRoundTripAcrossTheDosRange) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(day_of_week(days_from_civil(1995, 3, 12)), 0);  // a Sunday
  // Walks all 43,830 days. The bounds on d matter too, since two functions that agreed on a 32
  // January would still round-trip.
  for (int64_t days = days_from_civil(1980, 1, 1); days <= days_from_civil(2099, 12, 31); ++days) {
    int y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    ASSERT_EQ(days_from_civil(y, m, d), days);
    ASSERT_GE(d, 1u);
    ASSERT_LE(d, days_in_month(y, m));
  }
}

TEST(CivilTime, DosDatesAndTimes) {
  const struct {
    DateFields date;
    bool valid;
  } dates[] = {
      {{1, 1, 1980, 0}, true},   {{31, 12, 2099, 0}, true}, {{31, 12, 1979, 0}, false},
      {{1, 1, 2100, 0}, false},  {{29, 2, 2000, 0}, true},  {{29, 2, 2096, 0}, true},
      {{29, 2, 1998, 0}, false}, {{0, 3, 1998, 0}, false},  {{31, 4, 1998, 0}, false},
      {{1, 13, 1998, 0}, false}, {{1, 0, 1998, 0}, false},
  };
  for (const auto& c : dates) EXPECT_EQ(valid_dos_date(c.date), c.valid) << c.date.year << "-" << +c.date.month << "-" << +c.date.day;
  EXPECT_TRUE(valid_dos_time({23, 59, 59, 99}));
  EXPECT_FALSE(valid_dos_time({24, 0, 0, 0}));
  EXPECT_FALSE(valid_dos_time({0, 0, 0, 100}));
}

TEST(CivilTime, FieldsOfMicrosTruncateAndSplitNegativeTimesDownwards) {
  // 990,000 + 9,999 µs is the last microsecond of the day: it truncates to 99 hundredths, and one
  // more is Monday.
  const int64_t t = micros_of({12, 3, 1995, 0}, {23, 59, 59, 99}) + 9'999;
  EXPECT_EQ(time_of(t), (TimeFields{23, 59, 59, 99}));
  EXPECT_EQ(date_of(t + 1), (DateFields{13, 3, 1995, 1}));
  EXPECT_EQ(time_of(t + 1), (TimeFields{0, 0, 0, 0}));
  // Must round down to day -1; division toward zero would give 1 January 1970.
  EXPECT_EQ(date_of(-1), (DateFields{31, 12, 1969, 3}));
  EXPECT_EQ(time_of(-1), (TimeFields{23, 59, 59, 99}));
}

}  // namespace
}  // namespace tkz
