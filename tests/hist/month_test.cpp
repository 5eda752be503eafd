// The viewer over a month of calls made by whole simulated runs of the
// time-setting program: the figures it gives are the ones the schedule of
// the month and the program's own arithmetic give.
#include <gtest/gtest.h>

#include <cmath>

#include "hist/drift_replay.h"
#include "hist/history_file.h"
#include "hist/log_file.h"
#include "hist/log_summary.h"
#include "hist/run_hist.h"
#include "month_of_calls.h"
#include "platform/text_format.h"

namespace tkz {
namespace {

using testing::MonthOfCalls;

struct Expected {
  int logged = 0;  // runs that wrote a line
  int calls = 0;
  int settings = 0;
  int corrections = 0;
};

// The month's schedule on its own: a call when three days have passed since
// the last setting; a correction on the other days once two settings have
// taught a drift; a line in the log for each call and each correction.
Expected expected_month() {
  Expected e;
  int last_setting = -1;
  int settings = 0;
  const auto failing = MonthOfCalls::failing_days();
  for (int day = 0; day < MonthOfCalls::kDays; ++day) {
    const bool call = last_setting < 0 || day - last_setting >= MonthOfCalls::kInterval;
    const bool fails = call && failing.count(day) != 0;
    const bool drift_known = settings >= 2;
    if (call) ++e.calls;
    if (call && !fails) {
      ++e.settings;
      ++settings;
      last_setting = day;
    }
    if ((!call || fails) && drift_known) ++e.corrections;
    if (call || drift_known) ++e.logged;
  }
  return e;
}

// The month logged in English (true) or Japanese; the plain tests below
// read one month alone.
class Month : public ::testing::TestWithParam<bool> {};

TEST_P(Month, SummaryFollowsTheSchedule) {
  const MonthOfCalls month(GetParam());
  const LogContents log = parse_log(month.dir.read("TKZ98.LOG"));
  EXPECT_TRUE(log.skipped.empty());
  const Expected expected = expected_month();
  const LogSummary s = summarize_log(log.entries);
  EXPECT_EQ(s.runs, expected.logged);
  EXPECT_EQ(s.calls, expected.calls);
  EXPECT_EQ(s.settings, expected.settings);
  EXPECT_EQ(s.failures, 2);
  EXPECT_EQ(s.failures_by_slot[8], 1);  // busy
  EXPECT_EQ(s.failures_by_slot[7], 1);  // no carrier
  EXPECT_EQ(s.corrections, expected.corrections);

  // Before any drift was known the second call found three days' loss.
  ASSERT_TRUE(s.largest_error);
  const LogEntry& largest = *s.largest_error;
  EXPECT_EQ(largest.date, 19950304);
  EXPECT_NEAR(largest.hundredths, 3 * MonthOfCalls::kLossPerDay / 10'000, 15);
  // Once it was, the settings found only what the noise leaves.
  double sum = 0;
  for (const LogEntry& e : log.entries) {
    if (e.kind == LogKind::setting) sum += std::abs(e.hundredths);
  }
  EXPECT_DOUBLE_EQ(s.mean_error, sum / expected.settings);
  EXPECT_LT(sum - std::abs(log.entries[0].hundredths) - std::abs(largest.hundredths), 8 * 10);

  // The two failed calls made two four-day gaps; the later one is longer
  // by the minutes of its mornings.
  ASSERT_TRUE(s.longest_gap);
  EXPECT_EQ(s.longest_gap->first.date, 19950317);
  EXPECT_EQ(s.longest_gap->second.date, 19950321);
  EXPECT_NEAR(s.longest_gap_seconds, 4 * 86400, 3600);

  // Replaying the log learns the drift rate the program stored.
  const HistoryRecord history = *parse_history_file(month.dir.read("TKZ98.HIS"));
  const std::vector<ReplayStep> replay = replay_drift(log.entries);
  ASSERT_FALSE(replay.empty());
  EXPECT_EQ(replay.back().rate, history.drift_rate);
  EXPECT_NEAR(drift_seconds_per_day(history.drift_rate), 1.30, 0.02);
}

INSTANTIATE_TEST_SUITE_P(InEitherLanguage, Month, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "English" : "Japanese"; });

TEST(Month, CorrectionDueNowIsWhatTheProgramAppliesNow) {
  const MonthOfCalls month;
  constexpr DateFields kNextMorning{31, 3, 1995, 0};
  constexpr TimeFields kEight{8, 0, 0, 0};

  SimPlatform viewer;
  viewer.set_now(kNextMorning, kEight);
  ASSERT_EQ(run_tkzhist(viewer, {"tkzhist", "-U", month.history_path()}), kHistOk) << viewer.errors();
  const HistoryRecord history = *parse_history_file(month.dir.read("TKZ98.HIS"));
  const auto due = correction_due_at(history, kNextMorning, kEight);
  ASSERT_TRUE(due);
  EXPECT_NE(viewer.console().find(format("correction due now         %+.2f s", *due / 100.0)), std::string::npos)
      << viewer.console();
  EXPECT_NE(viewer.console().find("drift rate                 1.30 s a day slow (15.10 ppm slow, recorded as "), std::string::npos);

  // The program itself, started at that moment without calling, moves the
  // clock by the same amount.
  SimPlatform sim;
  sim.set_own_path(month.dir.file("TKZ98.EXE"));
  sim.set_now(kNextMorning, kEight);
  ASSERT_EQ(run_tkz98(sim, {month.dir.file("TKZ98.EXE"), "U", "NS"}), 0);
  EXPECT_NE(sim.console().find(format("Correct %+.2fsec", *due / 100.0)), std::string::npos) << sim.console();
}

TEST(Month, OneLineARunNewestLastThenTheSummary) {
  const MonthOfCalls month;
  SimPlatform sim;
  ASSERT_EQ(run_tkzhist(sim, {"tkzhist", "-U", month.log_path()}), kHistOk) << sim.errors();
  const std::string& out = sim.console();
  EXPECT_EQ(out.find("History"), std::string::npos);  // only the file named
  const std::size_t first = out.find("  1995-03-01 08:00:");
  const std::size_t busy = out.find("  1995-03-10 ");
  const std::size_t last = out.find("  1995-03-30 ");
  const std::size_t summary = out.find("Summary");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_LT(first, busy);
  EXPECT_LT(busy, last);
  EXPECT_LT(last, summary);
  EXPECT_NE(out.find("set        error +2.00 s\n"), std::string::npos) << out;
  EXPECT_NE(out.find(", failed: busy (BUSY)\n", busy), std::string::npos);
  EXPECT_NE(out.find("drift learnt from the log  1.30 s a day slow (15.10 ppm slow)\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace tkz
