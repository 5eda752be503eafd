#include "tkz98/clock_arithmetic.h"

#include <gtest/gtest.h>

#include "platform/civil_time.h"
#include "tkz98/sim_run.h"

namespace tkz {
namespace {

constexpr Micros kHundredth = 10'000;

// The sums need no machine; applying a correction runs on one where the
// boundary showing 10:20:30 is reached half a second after the start,
// exactly on a reading (100 µs each), and a calibrated second is 10000
// readings, so every pause is exact.
class ClockArithmetic : public ::testing::Test, public testing::SimRun {
 protected:
  void SetUp() override {
    sim.set_now(DateFields{12, 3, 1995, 0}, TimeFields{10, 20, 29, 50});
    sim.set_dos_error(0);
    run.calls_per_second = 10'000;
    run.today = DateFields{12, 3, 1995, 0};
  }
  Micros at(uint8_t hour, uint8_t minute, uint8_t second, Micros hundredths = 0) const {
    return micros_of(DateFields{12, 3, 1995, 0}, TimeFields{hour, minute, second, 0}) + hundredths * kHundredth;
  }
};

TEST_F(ClockArithmetic, DayNumberKnownDates) {
  const struct {
    int32_t date;
    int32_t day;
  } cases[] = {
      {19900101, 1},    {19891231, 0},  {19920229, 790}, {19920301, 791}, {20000229, 3712},
      {20000301, 3713}, {19950100, -1}, {19951301, -1},  {19950001, -1},  {19950133, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(day_number(c.date), c.day) << c.date;
  // Day 32 and days past the month's end run on into the next month.
  EXPECT_EQ(day_number(19950132), day_number(19950201));
  EXPECT_EQ(day_number(19950230), day_number(19950302));
}

TEST_F(ClockArithmetic, DayNumberConsecutiveFrom1989To2099) {
  const int64_t first = days_from_civil(1989, 1, 1);
  const int64_t last = days_from_civil(2099, 12, 31);
  const int32_t offset = day_number(19890101) - static_cast<int32_t>(first);
  for (int64_t days = first; days <= last; ++days) {
    int year = 0;
    unsigned month = 0, day = 0;
    civil_from_days(days, year, month, day);
    const int32_t date = year * 10000 + static_cast<int32_t>(month * 100 + day);
    ASSERT_EQ(day_number(date), static_cast<int32_t>(days) + offset) << date;
  }
}

TEST_F(ClockArithmetic, ElapsedTimeSinceTheLastSetting) {
  EXPECT_EQ(time_of_day_units(TimeFields{23, 59, 59, 99}), 239997);
  EXPECT_EQ(time_of_day_units(TimeFields{10, 0, 0, 0}), 100000);

  HistoryRecord h;
  const DateFields today{12, 3, 1995, 0};
  EXPECT_EQ(elapsed_until(h, today, TimeFields{12, 30, 0, 0}), 0);  // never set
  h.last_set_date = 19950310;
  h.last_set_time = 100000;
  EXPECT_EQ(elapsed_until(h, today, TimeFields{12, 30, 0, 0}), 505000);
  // Past about 24.5 years the count no longer fits, either way: such a
  // time is none (clamped, it would still stand for decades of drift).
  const struct {
    DateFields today;
    int32_t last_set_date;
    int32_t elapsed;
  } beyond[] = {
      {{20, 12, 2026, 0}, 19950310, 0},
      {{31, 12, 2099, 0}, 19900101, 0},
      {{1, 1, 1990, 0}, 20991231, 0},
      {{7, 9, 2019, 0}, 19950310, 2'147'280'000},  // still fits
  };
  for (const auto& c : beyond) {
    h.last_set_date = c.last_set_date;
    EXPECT_EQ(elapsed_until(h, c.today, TimeFields{10, 0, 0, 0}), c.elapsed) << c.last_set_date;
  }
}

TEST_F(ClockArithmetic, DriftRateLearntFromTheWholeDriftOfTheInterval) {
  const struct {
    int32_t measured;           // correction_due left by the setting
    int32_t applied;            // corrections applied within the interval
    int32_t elapsed_days_from;  // last_set_date
    int32_t old_rate;
    int32_t rate;
  } cases[] = {
      {180, 30, 19950310, 0, 2404},  // E 505000, D 210
      {3, 0, 19950310, 77, 0},       // three hundredths count as none
      {-3, 0, 19950310, 77, 0},          {4, 0, 19950310, 0, 505000 / 4},
      {-4, 0, 19950310, 0, -505000 / 4}, {500, 0, 19950312, 77, 77},  // within one day: the rate stays
  };
  for (const auto& c : cases) {
    testing::SimRun r;
    RunState& run = r.run;
    run.today = DateFields{12, 3, 1995, 0};
    run.target_time = TimeFields{12, 30, 0, 0};
    run.history.last_set_date = c.elapsed_days_from;
    run.history.last_set_time = 100000;
    run.history.applied_correction = c.applied;
    run.history.drift_rate = c.old_rate;
    run.history.busy_count = 4;
    run.failure_count = {1, 2, 3, 4, 5, 6, 7, 15};
    run.correction_due = c.measured;
    learn_drift_rate(run);
    EXPECT_EQ(run.history.drift_rate, c.rate) << c.measured;
    EXPECT_EQ(run.history.last_set_date, 19950312);
    EXPECT_EQ(run.history.last_set_time, 125000);
    EXPECT_EQ(run.history.applied_correction, 0);
    EXPECT_EQ(run.history.busy_count, 0);
    EXPECT_EQ(run.failure_count, (std::array<int16_t, 8>{}));
  }
}

TEST_F(ClockArithmetic, DriftRateFirstSettingOnlyStartsTheInterval) {
  testing::SimRun r;
  r.run.today = DateFields{12, 3, 1995, 0};
  r.run.target_time = TimeFields{12, 30, 0, 0};
  r.run.correction_due = 900;
  learn_drift_rate(r.run);
  EXPECT_EQ(r.run.history.drift_rate, 0);
  EXPECT_EQ(r.run.correction_due, 900);
  EXPECT_EQ(r.run.history.last_set_date, 19950312);
}

TEST_F(ClockArithmetic, CorrectionNowPredictedByTheRateLessWhatWasApplied) {
  const struct {
    int16_t drift_correction;
    int32_t rate;
    int32_t applied;
    int32_t last_set_date;
    int32_t expected;
  } cases[] = {
      {1, 2404, 0, 19950311, 99},                                 // one day: 240000 / 2404
      {1, 2404, 30, 19950311, 69}, {1, -2404, 0, 19950311, -99},  // a clock that runs fast
      {0, 2404, 0, 19950311, 0},                                  // option N
      {1, 0, 0, 19950311, 0},                                     // no rate learnt
      {1, 2404, 0, 19950313, 0},                                  // the clock was put back before the last setting
  };
  for (const auto& c : cases) {
    testing::SimRun r;
    r.sim.set_now(DateFields{12, 3, 1995, 0}, TimeFields{10, 0, 0, 0});
    r.run.settings.drift_correction = c.drift_correction;
    r.run.history = HistoryRecord{};
    r.run.history.drift_rate = c.rate;
    r.run.history.applied_correction = c.applied;
    r.run.history.last_set_date = c.last_set_date;
    r.run.history.last_set_time = 100000;
    r.run.target_time = TimeFields{10, 0, 0, 0};
    EXPECT_EQ(correction_now(r.run), c.expected) << c.rate << " " << c.last_set_date;
  }
}

TEST_F(ClockArithmetic, SettingOffsetAcrossMidnight) {
  const struct {
    TimeFields target, reading;
    int32_t offset;
  } cases[] = {
      {{0, 0, 5, 0}, {23, 59, 58, 0}, 700},
      {{23, 59, 58, 0}, {0, 0, 5, 0}, -700},
      {{10, 0, 5, 99}, {10, 0, 3, 0}, 200},  // hundredths are ignored
      {{10, 0, 0, 0}, {10, 0, 0, 50}, 0},
  };
  for (const auto& c : cases) {
    testing::SimRun r;
    r.run.target_time = c.target;
    r.run.clock_reading = c.reading;
    EXPECT_EQ(setting_offset(r.run), c.offset);
  }
}

TEST_F(ClockArithmetic, ApplyCorrectionSetsThePausedValueAtTheNextBoundary) {
  const struct {
    int32_t correction;
    uint8_t set_second;  // the second set at 10:20:31 plus the pause
    Micros pause;        // hundredths
  } cases[] = {
      {150, 33, 50}, {-150, 30, 50}, {100, 32, 0}, {-100, 30, 0}, {1, 32, 99}, {-1, 31, 1}, {-99, 31, 99},
  };
  for (const auto& c : cases) {
    SetUp();
    run.history.applied_correction = 7;
    ASSERT_EQ(apply_correction(run, c.correction), 1) << c.correction;
    // Set the moment the clock showed 10:20:31 plus the pause.
    EXPECT_EQ(sim.now(), at(10, 20, 31, c.pause)) << c.correction;
    EXPECT_EQ(sim.dos_micros(), at(10, 20, c.set_second)) << c.correction;
    EXPECT_EQ(sim.dos_error(), c.correction * kHundredth) << c.correction;
    EXPECT_EQ(run.target_time, (TimeFields{10, 20, c.set_second, 0}));
    EXPECT_EQ(run.history.applied_correction, 7 + c.correction);
  }
}

TEST_F(ClockArithmetic, ApplyCorrectionAfterAStopMovesTheClockByExactlyTheCorrection) {
  // After a stop the host's readings no longer idle (here 1 µs each): a
  // pause counted in readings shrinks to nothing, and the clock would move
  // by the rounded whole seconds.  The stop comes before the correction,
  // on its first boundary, in its pause, or not at all.
  const Micros stops[] = {at(10, 20, 29, 60), at(10, 20, 30), at(10, 20, 31, 20), kNever};
  for (const int32_t correction : {150, -150, 1, -99, 250}) {
    for (const Micros stop : stops) {
      SetUp();
      sim.set_reading_cost_after_break(1);
      sim.request_break(stop);
      const int32_t applied = run.history.applied_correction;
      ASSERT_EQ(apply_correction(run, correction), 1) << correction;
      SCOPED_TRACE(::testing::Message() << correction << " stop at " << stop);
      // The setting lands on the paused instant, to within one reading.
      const Micros pause = ((correction > 0 ? (correction + 99) / 100 : correction / 100) * 100 - correction);
      EXPECT_NEAR(static_cast<double>(sim.now()), static_cast<double>(at(10, 20, 31, pause)), 100.0);
      EXPECT_NEAR(static_cast<double>(sim.dos_error()), static_cast<double>(correction * kHundredth), 100.0);
      EXPECT_EQ(run.history.applied_correction - applied, correction);
    }
  }
}

TEST_F(ClockArithmetic, ApplyCorrectionShowsTheLineAndPreparesTheLog) {
  ASSERT_EQ(apply_correction(run, 150), 1);
  EXPECT_EQ(sim.console(), "補正 +1.50sec\n");
  EXPECT_EQ(run.log_line, "1995/03/12 10:20:33  +1.50 補正");

  SetUp();
  sim.clear_console();
  run.settings.language = 0;
  ASSERT_EQ(apply_correction(run, -150), 1);
  EXPECT_EQ(sim.console(), "Correct -1.50sec \n");
  EXPECT_EQ(run.log_line, "  03/12/95 10:20:30  -1.50 CORRECT");
}

TEST_F(ClockArithmetic, ApplyCorrectionQuietAppliesAndCountsWithoutLine) {
  run.settings.quiet = 1;
  ASSERT_EQ(apply_correction(run, 150), 1);
  EXPECT_EQ(sim.dos_error(), 150 * kHundredth);
  EXPECT_EQ(run.history.applied_correction, 150);
  EXPECT_EQ(sim.console(), "");
  EXPECT_EQ(run.log_line, "");
}

TEST_F(ClockArithmetic, ApplyCorrectionWithoutCalibrationMovesByTheCorrectionAtTheBoundary) {
  // Without pauses the setting comes at the boundary, and still moves the
  // clock by what is recorded, not by the rounded whole seconds.
  run.settings.no_calibration = 1;
  ASSERT_EQ(apply_correction(run, 150), 1);
  EXPECT_EQ(sim.now(), at(10, 20, 31));
  EXPECT_EQ(sim.dos_error(), 150 * kHundredth);
  EXPECT_EQ(run.history.applied_correction, 150);
}

TEST_F(ClockArithmetic, ApplyCorrectionRefusesADayOrMoreAtOnce) {
  for (int32_t correction : {0, 8'640'000, -8'640'000, 9'000'000}) {
    const Micros start = sim.now();
    EXPECT_EQ(apply_correction(run, correction), 0) << correction;
    EXPECT_EQ(sim.now(), start) << correction;
  }
  EXPECT_EQ(sim.clock_sets(), 0);
  EXPECT_EQ(run.history.applied_correction, 0);
  EXPECT_EQ(sim.console(), "");
}

TEST_F(ClockArithmetic, ApplyCorrectionRefusesToCrossMidnight) {
  const struct {
    TimeFields start;  // half a second before the boundary
    int32_t correction;
  } cases[] = {
      {{23, 59, 57, 50}, 100},  // 23:59:58 + 1 + 1 would be 24:00:00
      {{23, 59, 57, 50}, 8'000'000},
      {{23, 59, 59, 50}, -200},  // 00:00:00 + 1 - 2 would be before midnight
  };
  for (const auto& c : cases) {
    testing::SimRun r;
    r.sim.set_now(DateFields{12, 3, 1995, 0}, c.start);
    r.run.calls_per_second = 10'000;
    EXPECT_EQ(apply_correction(r.run, c.correction), 0) << c.correction;
    EXPECT_EQ(r.sim.clock_sets(), 0);
    EXPECT_EQ(r.sim.dos_error(), 0);
    EXPECT_EQ(r.run.history.applied_correction, 0);
    EXPECT_EQ(r.sim.console(), "");
    EXPECT_EQ(r.run.log_line, "");
  }
  // The last second before midnight can still be reached.
  testing::SimRun r;
  r.sim.set_now(DateFields{12, 3, 1995, 0}, TimeFields{23, 59, 56, 50});
  EXPECT_EQ(apply_correction(r.run, 100), 1);
}

TEST_F(ClockArithmetic, ApplyCorrectionHostRefusalIsShownAndNotCounted) {
  faults.refuse_clock("operation not permitted");
  run.settings.language = 0;
  EXPECT_FALSE(clock_can_be_set(run));
  EXPECT_EQ(sim.console(), "Cannot set the clock: operation not permitted\n");
  sim.clear_console();

  EXPECT_EQ(apply_correction(run, 150), 0);
  EXPECT_EQ(run.history.applied_correction, 0);
  EXPECT_EQ(sim.dos_error(), 0);
  EXPECT_EQ(sim.console(), "Cannot set the clock: operation not permitted\n");
  EXPECT_EQ(run.log_line, "");
}

}  // namespace
}  // namespace tkz
