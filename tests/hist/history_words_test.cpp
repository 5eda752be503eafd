// The history record in words: every field, the failure counters by name,
// the drift as seconds a day and parts per million.
#include <gtest/gtest.h>

#include "hist/history_file.h"
#include "hist/report_text.h"
#include "platform/text_format.h"
#include "tkz98/history_record.h"

namespace tkz {
namespace {

// The newline on each side makes the match cover a whole line, so a missing suffix or a stray
// blank fails. A report's first line has no newline before it and cannot be found this way, which
// is why the heading is checked with starts_with.
bool has_line(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos;
}

TEST(HistoryWords, EveryFieldAndEachCounterByName) {
  HistoryRecord h;
  h.connect_count = 70000;
  h.busy_count = 3;
  h.failure_counters = 0xF0000A21;  // counter 0: 1, 1: 2, 2: 10, 7: 15
  h.last_set_date = 19950310;
  // Times count ten-thousandths of an hour: 10.5 h is 105000, and a day is 240000.
  h.last_set_time = 105000;  // 10:30:00
  h.applied_correction = -45;
  // The rate is the number of those time units in which the clock drifts by a hundredth of a
  // second: 240000 / 2400 = 100 hundredths a day. A negative rate means fast, a positive one slow.
  h.drift_rate = -2400;  // a fast clock: -1 s a day
  h.reserved_28 = 7;
  const std::string t = history_report("H", h, -99, Language::english);
  EXPECT_TRUE(t.starts_with("History H\n"));
  EXPECT_TRUE(has_line(t, "  calls connected            70000"));
  EXPECT_TRUE(has_line(t, "  BUSY since last setting    3"));
  // In the order of the counters' four-bit digits, lowest first. Counters at zero are listed too,
  // and 15, the largest value four bits hold, gets a note.
  const std::pair<const char*, unsigned> counters[] = {
      {"bad option", 1},
      {"no connection (NO CARRIER)", 2},
      {"no result from the modem", 10},
      {"commands sent too fast", 0},
      {"time service exchange failed", 0},
      {"connect error", 0},
      {"no result after dialling", 0},
      {"serial port failed", 15},
  };
  for (const auto& [name, count] : counters) {
    EXPECT_TRUE(has_line(t, format("    %-30s %u%s", name, count, count == 15 ? " (the most it counts)" : ""))) << name;
  }
  EXPECT_TRUE(has_line(t, "  last setting               1995-03-10 10:30:00"));
  EXPECT_TRUE(has_line(t, "  corrected since then       -0.45 s"));
  // One second in a day's 86400 is 11.57 ppm. The sign becomes a word, and the recorded value
  // keeps it.
  EXPECT_TRUE(has_line(t, "  drift rate                 1.00 s a day fast (11.57 ppm fast, recorded as -2400)")) << t;
  EXPECT_TRUE(has_line(t, "  correction due now         -0.99 s"));
  EXPECT_TRUE(has_line(t, "  reserved fields            0 7"));

  const std::string j = history_report("H", h, -99, Language::japanese);
  EXPECT_TRUE(has_line(j, "  ドリフト率: 1 日に 1.00 秒進む (11.57 ppm 進み, 記録値 -2400)")) << j;
  EXPECT_TRUE(has_line(j, "    ポート初期化失敗: 15 (上限)")) << j;
}

TEST(HistoryWords, NewRecordAndValuesThatAreNoDate) {
  const std::string fresh = history_report("H", HistoryRecord{}, std::nullopt, Language::english);
  EXPECT_TRUE(has_line(fresh, "  last setting               never"));
  EXPECT_TRUE(has_line(fresh, "  drift rate                 none (no correction is made)"));
  EXPECT_TRUE(has_line(fresh, "  correction due now         none"));
  // The reserved fields get a line when one of them is not zero, as in the test above.
  EXPECT_EQ(fresh.find("reserved"), std::string::npos);

  HistoryRecord odd;
  // Month 13: the report shows the raw numbers instead of a made-up date.
  odd.last_set_date = 19951301;
  odd.last_set_time = 100000;
  odd.drift_rate = 2400;
  const std::string slow = history_report("H", odd, std::nullopt, Language::english);
  EXPECT_TRUE(has_line(slow, "  last setting               19951301 100000 (not a date and time)"));
  EXPECT_TRUE(has_line(slow, "  drift rate                 1.00 s a day slow (11.57 ppm slow, recorded as 2400)")) << slow;
  EXPECT_TRUE(has_line(history_report("H", odd, std::nullopt, Language::japanese),
                       "  ドリフト率: 1 日に 1.00 秒遅れる (11.57 ppm 遅れ, 記録値 2400)"));
  // The rate is usable here, so it is the impossible date that leaves no correction due.
  EXPECT_FALSE(correction_due_at(odd, DateFields{12, 3, 1995, 0}, TimeFields{10, 0, 0, 0}));

  // A setting whose record its run could not keep: no correction is due.
  HistoryRecord lost;
  lost.last_set_date = 19950310;
  lost.last_set_time = kSetTimeUnknown;
  lost.drift_rate = 2400;
  const std::string unknown = history_report("H", lost, std::nullopt, Language::english);
  EXPECT_TRUE(has_line(unknown, "  last setting               " + date_text(19950310) + " (time not known)")) << unknown;
  EXPECT_FALSE(correction_due_at(lost, DateFields{12, 3, 1995, 0}, TimeFields{10, 0, 0, 0}));
}

TEST(HistoryWords, CorrectionDueFollowsTheRecordsLine) {
  // From the 10th at 10:00 to the 12th at 12:30 is 2 * 240000 + 25000 = 505000 units. Divided by
  // 2404 that gives 210 whole hundredths, and the 30 already applied leave 180.
  HistoryRecord h;
  h.last_set_date = 19950310;
  h.last_set_time = 100000;
  h.drift_rate = 2404;
  h.applied_correction = 30;
  // The edge case of the drift arithmetic: 505000 units since the setting.
  EXPECT_EQ(correction_due_at(h, DateFields{12, 3, 1995, 0}, TimeFields{12, 30, 0, 0}), 505000 / 2404 - 30);
  // Before the setting, and with no rate, nothing is due.
  EXPECT_FALSE(correction_due_at(h, DateFields{9, 3, 1995, 0}, TimeFields{12, 30, 0, 0}));
  // The same moment gave a correction above, so the zero rate alone makes the difference.
  h.drift_rate = 0;
  EXPECT_FALSE(correction_due_at(h, DateFields{12, 3, 1995, 0}, TimeFields{12, 30, 0, 0}));
  // 240000 / 2404 is 99.83 hundredths, and both conversions keep the rate's sign.
  EXPECT_NEAR(drift_seconds_per_day(2404), 0.998, 0.001);
  EXPECT_NEAR(drift_ppm(-2400), -11.574, 0.001);
}

}  // namespace
}  // namespace tkz
