// The virtual hardware clock in whole runs of the built program: set in
// step with the clock after a call and after a correction, in UTC or in
// local time as the adjtime file says, and a hardware clock that cannot be
// set told in one line and in the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "platform/civil_time.h"
#include "platform/rtc_text.h"
#include "tests/tkz98/e2e_support.h"
#include "tkz98/history_record.h"

namespace tkz {
namespace {

using namespace testing;

constexpr int64_t kBoundUs = 10'000;
constexpr int64_t kJstUs = 9 * 3600 * kSecondUs;

// How far the hardware clock in `file` read, at the instant it was set,
// from the clock it follows (the virtual clock at `clock_offset`); its
// time scale is `zone_us` ahead of UTC.
std::optional<int64_t> hardware_clock_error(const std::string& file, int64_t clock_offset, int64_t zone_us) {
  const std::optional<VirtualRtc> rtc = parse_virtual_rtc(file);
  if (!rtc) return std::nullopt;
  return rtc_seconds(rtc->time) * kSecondUs - zone_us - (rtc->set_at + clock_offset);
}

struct HardwareClockCase {
  const char* what;
  std::vector<std::string> env;  // besides TKZ_RTC and TKZ_ADJTIME
  const char* adjtime;           // nullptr: no adjtime file
  int64_t zone_us;               // the local time's offset from UTC
};

const HardwareClockCase kCases[] = {
    {"UTC, no adjtime file", {}, nullptr, 0},
    {"UTC", {}, "0.000000 1797786332 0.000000\n1797786332\nUTC\n", 0},
    {"local time in Tokyo", {"TZ=JST-9"}, "0.000000 1797786332 0.000000\n1797786332\nLOCAL\n", kJstUs},
};

// A call whose service tells the time of the case's zone.
std::unique_ptr<Call> call_in_zone(const HardwareClockCase& c) {
  auto call = std::make_unique<Call>(
      std::vector<std::string>{"--answer", "500", "--offset", std::to_string(c.zone_us / kSecondUs)});
  call->home.set_clock_offset(-3'500'000);
  return call;
}

CallSettings with_hardware_clock(const ProgramHome& home, const HardwareClockCase& c, std::vector<std::string> options) {
  CallSettings settings = with_options(std::move(options));
  settings.env = c.env;
  settings.env.push_back("TKZ_RTC=file:" + home.file("rtc"));
  settings.env.push_back("TKZ_ADJTIME=" + home.file("adjtime"));
  if (c.adjtime) home.dir().write("adjtime", c.adjtime);
  return settings;
}

const std::string kReadOnlyLine = "Cannot set the hardware clock (the setting will not outlive a reboot): ";

TEST(E2eHardwareClock, IsSetInStepWithTheClockAtTheMark) {
  if (midnight_within(3) || utc_day(kJstUs).seconds_of_day >= 86'400 - 180) {
    GTEST_SKIP() << "the date could change during the calls";
  }
  constexpr std::size_t kSet = std::size(kCases);
  std::vector<std::unique_ptr<Call>> calls;
  for (std::size_t i = 0; i <= kSet; ++i) calls.push_back(call_in_zone(kCases[i < kSet ? i : 0]));
  // The last one: a hardware clock whose file no one may write.
  const std::string old = "2026-12-20 09:46:24 1797786332.503117\n";
  calls[kSet]->home.dir().write("rtc", old);
  ::chmod(calls[kSet]->home.file("rtc").c_str(), 0444);

  std::vector<Outcome> outcomes(kSet + 1);
  run_at_once(kSet + 1, [&](std::size_t i) {
    const HardwareClockCase& c = kCases[i < kSet ? i : 0];
    outcomes[i] = calls[i]->run(with_hardware_clock(calls[i]->home, c, {"U"}));
  });

  for (std::size_t i = 0; i < kSet; ++i) {
    SCOPED_TRACE(kCases[i].what);
    const Call& call = *calls[i];
    const std::string why = call.report(outcomes[i]);
    ASSERT_EQ(outcomes[i].status, 0) << why;
    EXPECT_EQ(outcomes[i].output.find("hardware clock"), std::string::npos) << why;
    const auto offset = call.home.clock_offset();
    ASSERT_TRUE(offset);
    EXPECT_LE(std::abs(*offset), 50'000) << why;
    const auto error = hardware_clock_error(call.home.dir().read("rtc"), *offset, kCases[i].zone_us);
    ASSERT_TRUE(error) << call.home.dir().read("rtc");
    EXPECT_LE(std::abs(*error), kBoundUs) << call.home.dir().read("rtc") << why;
  }

  const Call& read_only = *calls[kSet];
  const std::string why = read_only.report(outcomes[kSet]);
  EXPECT_EQ(outcomes[kSet].status, 12) << why;
  // The clock is set all the same, the line says why the hardware clock is not.
  EXPECT_LE(std::abs(read_only.home.clock_offset().value_or(kDayUs)), 50'000) << why;
  const std::string line = kReadOnlyLine + "cannot set the hardware clock file " + read_only.home.file("rtc") +
                           ": it is read-only\n";
  const std::size_t at = outcomes[kSet].output.find(line);
  EXPECT_NE(at, std::string::npos) << why;
  EXPECT_EQ(outcomes[kSet].output.find(kReadOnlyLine, at + 1), std::string::npos) << why;
  EXPECT_EQ(read_only.home.dir().read("rtc"), old);
  EXPECT_NE(outcomes[kSet].output.find("This system clock was set TKZ at "), std::string::npos) << why;
}

// Two days after a setting at 3200 units a hundredth, NS corrects 1.50 s
// without a call: the hardware clock follows the correction.
TEST(E2eHardwareClock, IsSetInStepWithTheClockByACorrection) {
  if (midnight_within(1) || utc_day(kJstUs).seconds_of_day >= 86'400 - 60) {
    GTEST_SKIP() << "the date could change during the runs";
  }
  for (const HardwareClockCase& c : kCases) {
    SCOPED_TRACE(c.what);
    ProgramHome home;
    home.set_clock_offset(0);
    HistoryRecord h;
    h.connect_count = 1;
    h.last_set_date = utc_day(c.zone_us - 2 * kDayUs).yyyymmdd;
    h.last_set_time = 0;
    h.drift_rate = 3200;
    h.applied_correction = 0;
    const int32_t hour = utc_day(c.zone_us).seconds_of_day / 3600;
    // The correction due from the rate: two days and the hours since midnight.
    h.applied_correction = (2 * 240000 + hour * 10000) / 3200 - 150;
    const auto bytes = encode_history(h);
    home.dir().write("tkz98.HIS", std::string(bytes.begin(), bytes.end()));
    const Outcome outcome = home.run("/nonexistent", with_hardware_clock(home, c, {"NS", "U"}));
    const std::string why = readable(outcome.output);
    ASSERT_EQ(outcome.status, 0) << why;
    ASSERT_NE(outcome.output.find("Correct +1."), std::string::npos) << why;
    const auto offset = home.clock_offset();
    ASSERT_TRUE(offset);
    EXPECT_GT(*offset, 1'000'000) << why;
    const auto error = hardware_clock_error(home.dir().read("rtc"), *offset, c.zone_us);
    ASSERT_TRUE(error) << home.dir().read("rtc");
    EXPECT_LE(std::abs(*error), kBoundUs) << home.dir().read("rtc") << why;
  }

  // A hardware clock that cannot be set: the correction stands, and 0 becomes 12.
  ProgramHome home;
  home.set_clock_offset(0);
  HistoryRecord h;
  h.connect_count = 1;
  h.last_set_date = utc_day(-2 * kDayUs).yyyymmdd;
  h.drift_rate = 3200;
  const auto bytes = encode_history(h);
  home.dir().write("tkz98.HIS", std::string(bytes.begin(), bytes.end()));
  home.dir().write("rtc", "");
  ::chmod(home.file("rtc").c_str(), 0400);
  const Outcome outcome = home.run("/nonexistent", with_hardware_clock(home, kCases[0], {"NS", "U"}));
  const std::string why = readable(outcome.output);
  EXPECT_EQ(outcome.status, 12) << why;
  const std::size_t correct = outcome.output.find("Correct +");
  EXPECT_NE(correct, std::string::npos) << why;
  EXPECT_NE(outcome.output.find(kReadOnlyLine + "cannot set the hardware clock file " + home.file("rtc") +
                                    ": it is read-only\n",
                                correct),
            std::string::npos)
      << why;
  EXPECT_GT(home.clock_offset().value_or(0), 1'000'000) << why;
}

// A file that is no virtual hardware clock is never overwritten: the run
// stops as for an unusable setting.
TEST(E2eHardwareClock, FileThatHoldsSomethingElseIsAnUnusableSetting) {
  ProgramHome home;
  home.set_clock_offset(0);
  home.dir().write("rtc", "important notes\n");
  const Outcome outcome = home.run("/nonexistent", with_hardware_clock(home, kCases[0], {"U"}));
  EXPECT_EQ(outcome.status, 2) << readable(outcome.output);
  EXPECT_EQ(outcome.output.rfind("tkz98: TKZ_RTC: the hardware clock file ", 0), 0u) << readable(outcome.output);
  EXPECT_EQ(home.dir().read("rtc"), "important notes\n");
  EXPECT_FALSE(home.dir().exists("tkz98.HIS"));
}

}  // namespace
}  // namespace tkz
