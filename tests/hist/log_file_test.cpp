// Log lines as the time-setting program's own code writes them, read back;
// and the lines it never writes, refused.
#include "hist/log_file.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "hist/drift_replay.h"
#include "hist/report_text.h"
#include "platform/encoding.h"
#include "platform/sim/sim_platform.h"
#include "support/temp_dir.h"
#include "tkz98/failure.h"
#include "tkz98/drift.h"
#include "tkz98/history.h"
#include "tkz98/message_table.h"
#include "tkz98/run_state.h"

namespace tkz {
namespace {

struct Written {
  bool english;
  LogKind kind;
  int slot;
  DateFields date;
  TimeFields time;
  int32_t hundredths;  // microseconds for a measured line
};

// Appends the line of one run to `dir`'s log with the program's code.
void write_line(const testing::TempDir& dir, const Written& w) {
  SimPlatform sim;
  sim.set_now(w.date, w.time);
  RunState run(sim);
  run.history_path = dir.file("TKZ98.HIS");
  run.log_path = dir.file("TKZ98.LOG");
  run.settings.log_enabled = 1;
  if (w.english) use_english_messages(run);
  run.today = w.date;
  run.target_time = w.time;
  if (w.kind == LogKind::setting) {
    run.correction_due = w.hundredths;
    prepare_setting_line(run);
  } else if (w.kind == LogKind::correction) {
    prepare_correction_line(run, w.hundredths);
  } else if (w.kind == LogKind::measured) {
    prepare_measured_line(run, w.hundredths);
  } else if (w.kind == LogKind::unknown_setting) {
    ASSERT_TRUE(log_unknown_setting(run));
  }
  run.settings.outcome_slot = static_cast<int16_t>(w.slot);
  write_history_and_log(run);
}

TEST(LogFile, LinesTheProgramWritesAreReadBack) {
  constexpr DateFields k1995{12, 3, 1995, 0};
  constexpr DateFields k2005{12, 3, 2005, 0};  // a one-digit year in the plain timestamps
  constexpr DateFields k2000{5, 1, 2000, 0};
  constexpr DateFields k1985{12, 3, 1985, 0};  // a two-digit year of the 1980s
  constexpr TimeFields kTime{10, 15, 31, 47};
  const Written cases[] = {
      {false, LogKind::setting, 0, k1995, kTime, 123},
      {true, LogKind::setting, 0, k1995, kTime, 123},
      {false, LogKind::setting, 0, k2005, kTime, -1},
      {true, LogKind::setting, 0, k2000, kTime, -250000},
      {false, LogKind::setting, 0, k1985, kTime, 7},
      // A failure after the setting goes on the setting's line: one run.
      {false, LogKind::setting, 2, k1995, kTime, 123},
      {true, LogKind::setting, 2, k2005, kTime, -5},
      {true, LogKind::correction, 0, k1985, kTime, -7},
      {false, LogKind::correction, 0, k1995, kTime, 99},
      {true, LogKind::correction, 0, k2005, kTime, -45},
      {false, LogKind::correction, 3, k1995, kTime, -45},
      {true, LogKind::correction, 3, k2000, kTime, 8'639'999},
      {false, LogKind::plain, 8, k2005, kTime, 0},
      {true, LogKind::plain, 8, k2005, kTime, 0},
      {true, LogKind::plain, 2, k1995, TimeFields{0, 0, 0, 0}, 0},  // an English text that ends in a blank
      {false, LogKind::plain, 9, k2000, TimeFields{23, 59, 59, 0}, 0},
      {true, LogKind::plain, 11, k1995, kTime, 0},
      {false, LogKind::plain, 7, k1995, kTime, 0},
      {true, LogKind::plain, 6, k1995, kTime, 0},
      {false, LogKind::plain, 5, k1995, kTime, 0},
      // A call that measured for a time daemon, to the microsecond.
      {false, LogKind::measured, 0, k1995, kTime, 249'885},
      {true, LogKind::measured, 0, k2005, kTime, -1'250'003},
      {true, LogKind::measured, 2, k1985, kTime, 7},
      // A run that found the last setting's time unknown.
      {false, LogKind::unknown_setting, 0, k2005, kTime, 0},
      {true, LogKind::unknown_setting, 0, k1995, kTime, 0},
  };
  testing::TempDir dir;
  for (const Written& w : cases) write_line(dir, w);

  const LogContents log = parse_log(dir.read("TKZ98.LOG"));
  EXPECT_TRUE(log.skipped.empty()) << log.skipped.front().line << ": " << from_cp932(dir.read("TKZ98.LOG"));
  ASSERT_EQ(log.entries.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Written& w = cases[i];
    const LogEntry& e = log.entries[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(e.line, static_cast<int>(i + 1));
    EXPECT_EQ(e.language, w.english ? LogLanguage::english : LogLanguage::japanese);
    EXPECT_EQ(e.kind, w.kind);
    EXPECT_EQ(e.date, w.date.year * 10000 + w.date.month * 100 + w.date.day);
    EXPECT_EQ(e.time, (TimeFields{w.time.hour, w.time.minute, w.time.second, 0}));
    EXPECT_EQ(w.kind == LogKind::measured ? e.micros : e.hundredths, w.hundredths);
    EXPECT_EQ(e.failure_slot, w.slot);
  }
}

// Every slot a log may hold, from the failures' table, in both languages:
// read back as its slot, and named as the failure that leaves it.
TEST(LogFile, EverySlotOfTheFailuresTableIsReadBackAndNamed) {
  testing::TempDir dir;
  std::vector<std::pair<int, bool>> written;
  for (int slot = 1; slot <= kMessageSlots; ++slot) {
    if (message_slot(slot)->text.english.empty()) continue;  // never written
    for (bool english : {false, true}) {
      write_line(dir, {english, LogKind::plain, slot, DateFields{12, 3, 1995, 0}, TimeFields{10, 15, 31, 0}, 0});
      written.emplace_back(slot, english);
    }
  }
  const LogContents log = parse_log(dir.read("TKZ98.LOG"));
  EXPECT_TRUE(log.skipped.empty());
  ASSERT_EQ(log.entries.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    const auto [slot, english] = written[i];
    SCOPED_TRACE(slot);
    EXPECT_EQ(log.entries[i].failure_slot, slot);
    EXPECT_EQ(log.entries[i].language, english ? LogLanguage::english : LogLanguage::japanese);
  }
  for (const FailureEntry& f : kFailures) {
    if (f.message.slot == 0) continue;
    EXPECT_STREQ(failure_name(f.message.slot, Language::english), f.name.english.data());
    EXPECT_STREQ(failure_name(f.message.slot, Language::japanese), f.name.japanese.data());
  }
}

// A setting whose record was lost leaves its time unknown: the program
// predicts no correction across that interval and the next setting learns
// no drift from it, but keeps the rate it had.  The replay follows it.
TEST(DriftReplay, LearnsNothingAcrossASettingWhoseTimeIsNotKnown) {
  const LogContents log = parse_log(
      "03/01/95 10:00:00  +0.00 SET TKZ\r\n"
      "03/03/95 10:00:00  +20.00 SET TKZ\r\n"  // two days, 20 s: 240 units a hundredth
      "03/05/95 11:30:00 LAST SET TIME UNKNOWN\r\n"
      "03/07/95 10:00:00  +0.30 SET TKZ\r\n"
      "03/08/95 10:00:00  +1.00 CORRECT\r\n"
      "03/09/95 10:00:00  +0.45 SET TKZ\r\n");
  ASSERT_TRUE(log.skipped.empty());
  ASSERT_EQ(log.entries.size(), 6u);
  EXPECT_EQ(log.entries[2].kind, LogKind::unknown_setting);
  const std::vector<ReplayStep> steps = replay_drift(log.entries);
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[1].rate, 240);
  // Not four days' drift of the old rate taken for one found: the setting
  // after the unknown one starts a new interval with the rate as it was.
  EXPECT_EQ(steps[2].entry, 3u);
  EXPECT_EQ(steps[2].since_setting, 30);
  EXPECT_EQ(steps[2].rate, 240);
  // And the intervals after it are learnt from again: two days predicted
  // 20 s, of which 1 s was corrected, and the setting found 0.45 s more.
  EXPECT_EQ(steps[4].since_setting, 2000 + 45);
  EXPECT_EQ(steps[4].rate, 2 * 240000 / 2045);

  // The program's own arithmetic over the same record.
  HistoryRecord h;
  h.last_set_date = 19950303;
  h.last_set_time = kSetTimeUnknown;
  h.drift_rate = 240;
  const Learnt learnt = learn_from_setting(h, MarkSetting{DateFields{7, 3, 1995, 0}, TimeFields{10, 0, 0, 0}, 30});
  EXPECT_FALSE(learnt.drift.has_value());
  EXPECT_EQ(learnt.record.drift_rate, 240);
}

TEST(LogFile, LinesTheProgramNeverWritesAreRefused) {
  const char* const lines[] = {
      "",
      "95/03/12 10:15:31",                         // a timestamp without a message
      "95/03/12 10:15:31 ",                        // with the unused slot's empty text
      "95/13/12 10:15:31 通信異常",                // month 13
      "95/03/00 10:15:31 通信異常",                // day 0
      "95/03/12 24:00:00 通信異常",                // hour 24
      "95/03/12 10:60:31 通信異常",
      "95/03/12 10:15:31  1.23 標準時間設定",      // no sign
      "95/03/12 10:15:31  +1.2 標準時間設定",      // one decimal
      "95/03/12 10:15:31 +1.23 標準時間設定",      // one blank before the value
      "95/03/12 10:15:31  +1.23 SET TKZ 通信異常",  // the kind in English, the message in Japanese
      "03/12/95 10:15:31  +1.23 補正 Cannot set TKZ",
      "95/03/12 10:15:31  +1.23 標準時間設定 ",    // a blank after the line
      "5/03/12 10:15:31  +1.23 補正",              // a prepared line always has two digits of the year
      "03/12/5 10:15:31  +1.23 CORRECT",
      "3/12/95 10:15:31 Host is busy.",           // a one-digit month
      "95/3/12 10:15:31 通信異常",
      "03/12/95 10:15:31 Host is busy",           // not a message of the program
      "03/12/95 10:15:31 Host is busy. (again)",
      "95/03/12 10:15:31  +99999999999.00 標準時間設定",
      "03/12/95 10:15:31  +0.25 MEASURED TKZ",       // a measurement is written to the microsecond
      "03/12/95 10:15:31  +0.250000 SET TKZ",        // a setting to the hundredth
      "95/03/12 10:15:31  +0.2500 標準時間測定",
      "# 95/03/12 10:15:31 通信異常",
      "95/03/12 10:15:31 通信異常\x1a",
      "03/12/95 10:15:31  LAST SET TIME UNKNOWN",   // one blank before the words
      "03/12/95 10:15:31 LAST SET TIME UNKNOWN Host is busy.",
      "95/03/12 10:15:31 前回の設定時刻不明 ",
  };
  for (const char* line : lines) EXPECT_FALSE(parse_log_line(line)) << line;
}

TEST(LogFile, EveryLineIsNumberedAndTheOnesNotReadAreSaidWhy) {
  const std::string setting = to_cp932("95/03/12 10:15:31  +1.23 標準時間設定");
  const std::string failure = "03/12/95 10:15:31 Host is busy.";
  const std::string in_utf8 = "95/03/13 10:15:31  +1.23 標準時間設定";
  const std::string bytes = setting + "\r\n" + "garbage\r\n" + "\r\n" + failure + "\n" + in_utf8 + "\r\n" + setting;
  const LogContents log = parse_log(bytes);
  ASSERT_EQ(log.entries.size(), 3u);
  EXPECT_EQ(log.entries[0].line, 1);
  EXPECT_EQ(log.entries[1].line, 4);  // a line feed alone ends a line too
  EXPECT_EQ(log.entries[2].line, 6);  // and the last line needs no end
  ASSERT_EQ(log.skipped.size(), 3u);
  EXPECT_EQ(log.skipped[0].line, 2);
  EXPECT_EQ(log.skipped[0].reason, SkipReason::foreign);
  EXPECT_EQ(log.skipped[1].line, 3);
  EXPECT_EQ(log.skipped[1].reason, SkipReason::blank);
  EXPECT_EQ(log.skipped[2].line, 5);
  EXPECT_EQ(log.skipped[2].reason, SkipReason::utf8);

  EXPECT_TRUE(parse_log("").entries.empty());
  EXPECT_TRUE(parse_log("").skipped.empty());

  // Fed in blocks of any size, a line cut between two blocks (its CR from
  // its LF too) is read as one.
  for (std::size_t block : {1u, 2u, 5u, 38u, 39u}) {
    LogContents pieces;
    LogReader reader([&](const LogEntry& e) { pieces.entries.push_back(e); },
                     [&](const SkippedLine& s) { pieces.skipped.push_back(s); });
    for (std::size_t at = 0; at < bytes.size(); at += block) reader.feed(std::string_view(bytes).substr(at, block));
    reader.finish();
    SCOPED_TRACE(block);
    ASSERT_EQ(pieces.entries.size(), log.entries.size());
    for (std::size_t i = 0; i < log.entries.size(); ++i) {
      EXPECT_EQ(pieces.entries[i].line, log.entries[i].line);
      EXPECT_EQ(pieces.entries[i].date, log.entries[i].date);
      EXPECT_EQ(pieces.entries[i].hundredths, log.entries[i].hundredths);
    }
    ASSERT_EQ(pieces.skipped.size(), log.skipped.size());
    for (std::size_t i = 0; i < log.skipped.size(); ++i) {
      EXPECT_EQ(pieces.skipped[i].line, log.skipped[i].line);
      EXPECT_EQ(pieces.skipped[i].reason, log.skipped[i].reason);
    }
  }
}

}  // namespace
}  // namespace tkz
