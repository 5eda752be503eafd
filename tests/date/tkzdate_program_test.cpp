// The built program as a user meets it: a virtual clock file, the date on
// the command line or typed on standard input, in both console encodings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/civil_time.h"
#include "platform/encoding.h"
#include "platform/rtc_text.h"
#include "platform/text_format.h"
#include "support/printers.h"
#include "support/temp_dir.h"

namespace tkz {
namespace {

using testing::TempDir;

const DateFields kVirtualDate{15, 6, 2001, 5};  // a Friday
// Standard output is a file: the prompt stands on a line of its own, as the
// Enter of the answer leaves it on a terminal.
const std::string kShown = "現在の日付は 2001-06-15 (金) です.\n日付を入力してください: \n";

std::string closing(const char* date, const char* day_name) {
  return format("新しい日付は %s (%s) です.\n", date, day_name);
}

int64_t real_micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct ProgramRun {
  int status = -1;
  std::string out;
};

// Runs the program with nothing of this process's environment but `env`
// (in UTC, so that the virtual clock's local time is its UTC time).
ProgramRun run_program(const TempDir& dir, const std::vector<std::string>& env, const std::vector<std::string>& args,
                       const std::optional<std::string>& input) {
  std::string command = "env -i TZ=UTC";
  for (const std::string& e : env) command += " '" + e + "'";
  command += " '" TKZ_BIN_DIR "/tkzdate'";
  for (const std::string& a : args) command += " '" + a + "'";
  if (input) dir.write("stdin", *input);
  command += input ? " <'" + dir.file("stdin") + "'" : std::string(" </dev/null");
  command += " >'" + dir.file("stdout") + "' 2>'" + dir.file("stderr") + "'";
  const int wait_status = std::system(command.c_str());
  ProgramRun run;
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  run.out = dir.read("stdout");
  return run;
}

// Puts the virtual clock just before a turn of the second, so that the
// program's wait for a new second is short.
int64_t start_virtual_clock(const TempDir& dir) {
  const int64_t offset = micros_of(kVirtualDate, TimeFields{11, 59, 59, 80}) - real_micros();
  dir.write("clock", format("%lld\n", static_cast<long long>(offset)));
  return offset;
}

struct Case {
  const char* what;
  std::vector<std::string> args;
  std::optional<std::string> typed;
  std::string console;  // UTF-8
  std::optional<DateFields> date;  // nullopt: unchanged
};

class TkzdateProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(TkzdateProgram, SetsTheVirtualClockDate) {
  const std::string encoding = GetParam();
  const DateFields march5{5, 3, 1998, 4};
  const std::string set = closing("1998-03-05", "木");
  const std::string unchanged = closing("2001-06-15", "金");
  const std::vector<Case> cases = {
      {"argument", {"1998-3-5"}, std::nullopt, set, march5},
      {"typed", {}, "1998-3-5\n", kShown + set, march5},
      {"typed without a line end", {}, "1998-3-5", kShown + set, march5},
      {"two arguments", {"1999-1-1", "1998-3-5"}, std::nullopt, set, march5},
      {"typed short year", {}, "98-3-5\n", kShown + closing("2001-03-05", "月"), DateFields{5, 3, 2001, 1}},
      {"argument short year", {"98-3-5"}, std::nullopt, unchanged, std::nullopt},
      {"30 February", {}, "1998-2-30\n", kShown + unchanged, std::nullopt},
      {"31 April", {}, "1998-4-31\n", kShown + unchanged, std::nullopt},
      {"typed month 13", {}, "1998-13-5\n", kShown + closing("1998-06-05", "金"), DateFields{5, 6, 1998, 5}},
      {"typed month 0", {}, "1998-0-5\n", kShown + unchanged, std::nullopt},
      {"empty line", {}, "\n", kShown, std::nullopt},
      {"no input at all", {}, std::nullopt, kShown, std::nullopt},
      {"slashes", {}, "1998/3/5\n", kShown, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const int64_t before = start_virtual_clock(dir);
    const std::string clock_text = dir.read("clock");
    const ProgramRun run =
        run_program(dir, {"TKZ_CLOCK=file:" + dir.file("clock"), "TKZ_ENCODING=" + encoding}, c.args, c.typed);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, encoding == "CP932" ? to_cp932(c.console) : c.console);
    if (!c.date) {
      EXPECT_EQ(dir.read("clock"), clock_text);
      continue;
    }
    const int64_t after = std::strtoll(dir.read("clock").c_str(), nullptr, 10);
    const int64_t days = days_from_civil(c.date->year, c.date->month, c.date->day) -
                         days_from_civil(kVirtualDate.year, kVirtualDate.month, kVirtualDate.day);
    // The date moved by whole days; the time of day stayed within a second.
    EXPECT_NEAR(static_cast<double>(after - before), static_cast<double>(days * kMicrosPerDay), 1e6);
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, TkzdateProgram, ::testing::Values("UTF-8", "CP932"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[0] == 'U' ? "Utf8" : "Cp932");
                         });

TEST(TkzdateProgram, ClockThatCannotBeSetIsReported) {
  TempDir dir;
  const ProgramRun run =
      run_program(dir, {"TKZ_CLOCK=file:" + dir.file("missing/clock"), "TKZ_ENCODING=UTF-8"}, {"1998-3-5"},
                  std::nullopt);
  EXPECT_EQ(run.status, 1);
  const std::string refusal = "日付を設定できません: ";
  ASSERT_EQ(run.out.compare(0, refusal.size(), refusal), 0) << run.out;
  const std::size_t line_end = run.out.find('\n');
  ASSERT_NE(line_end, std::string::npos);
  EXPECT_GT(line_end, refusal.size());  // a reason follows
  EXPECT_EQ(run.out.find("新しい日付は ", line_end), line_end + 1);
  EXPECT_EQ(run.out.back(), '\n');
}

// The time of day is never changed: on the day the clocks go forward
// (Berlin's rule, 29 March 1998, 02:00 to 03:00) 02:30 does not exist.
TEST(TkzdateProgram, DayWithoutTheTimeOfDayIsRefusedAndNothingChanged) {
  TempDir dir;
  // 02:30:00.8 CEST is 00:30:00.8 UTC.
  const int64_t offset = micros_of(kVirtualDate, TimeFields{0, 30, 0, 80}) - real_micros();
  dir.write("clock", format("%lld\n", static_cast<long long>(offset)));
  const ProgramRun run = run_program(
      dir, {"TZ=CET-1CEST,M3.5.0,M10.5.0/3", "TKZ_CLOCK=file:" + dir.file("clock"), "TKZ_ENCODING=UTF-8"},
      {"1998-3-29"}, std::nullopt);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(dir.read("clock"), format("%lld\n", static_cast<long long>(offset)));
  const std::string refusal = "日付を設定できません: 1998-03-29 には 02:30:0";
  EXPECT_EQ(run.out.compare(0, refusal.size(), refusal), 0) << run.out;
  const std::size_t line_end = run.out.find('\n');
  EXPECT_NE(run.out.find(" という時刻がありません\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(line_end + 1), closing("2001-06-15", "金"));
}

// The virtual hardware clock follows the date, in step with the clock;
// one that cannot be set is told, and the status says the date will not
// outlive a reboot.
TEST(TkzdateProgram, HardwareClockIsSetWithTheDate) {
  TempDir dir;
  start_virtual_clock(dir);
  const std::vector<std::string> env = {"TKZ_CLOCK=file:" + dir.file("clock"), "TKZ_ENCODING=UTF-8",
                                        "TKZ_RTC=file:" + dir.file("rtc"), "TKZ_ADJTIME=" + dir.file("adjtime")};
  const ProgramRun set = run_program(dir, env, {"1998-3-5"}, std::nullopt);
  EXPECT_EQ(set.status, 0) << set.out;
  EXPECT_EQ(set.out, closing("1998-03-05", "木"));
  const std::optional<VirtualRtc> rtc = parse_virtual_rtc(dir.read("rtc"));
  ASSERT_TRUE(rtc) << dir.read("rtc");
  EXPECT_EQ(rtc->time.year, 1998);
  EXPECT_EQ(rtc->time.month, 3u);
  EXPECT_EQ(rtc->time.day, 5u);
  const int64_t offset = std::strtoll(dir.read("clock").c_str(), nullptr, 10);
  EXPECT_NEAR(static_cast<double>(rtc_seconds(rtc->time) * kMicrosPerSecond),
              static_cast<double>(rtc->set_at + offset), 10'000.0);

  ::chmod(dir.file("rtc").c_str(), 0444);
  const std::string kept = dir.read("rtc");
  const ProgramRun refused = run_program(dir, env, {"1998-3-6"}, std::nullopt);
  EXPECT_EQ(refused.status, 12);
  EXPECT_EQ(refused.out, "ハードウェア時計を設定できません (再起動すると設定は失われます): ハードウェア時計のファイル " +
                             dir.file("rtc") + " を設定できません: 読み出し専用です\n" + closing("1998-03-06", "金"));
  EXPECT_EQ(dir.read("rtc"), kept);
}

TEST(TkzdateProgram, UnusableSettingEndsWithOne) {
  TempDir dir;
  const ProgramRun run = run_program(dir, {"TKZ_CLOCK=sundial"}, {"1998-3-5"}, std::nullopt);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.find("新しい"), std::string::npos);
}

TEST(TkzdateProgram, SettingsItDoesNotUseAreNotChecked) {
  TempDir dir;
  const ProgramRun run = run_program(dir,
                                     {"TKZ_CLOCK=file:" + dir.file("clock"), "TKZ_ENCODING=UTF-8",
                                      "TKZ_STATE_DIR=" + dir.file("nonexistent"), "TKZ_TIMEOUT_UNIT_MS=abc"},
                                     {"1998-3-5"}, std::nullopt);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(dir.exists("clock"));
}

}  // namespace
}  // namespace tkz
