// The login, the time line and the setting on the service's mark, against
// a service scripted byte by byte on virtual time.
#include "tkz98/time_service.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/civil_time.h"
#include "platform/platform_wrapper.h"
#include "platform/text_format.h"
#include "tkz98/message_table.h"
#include "tkz98/sim_run.h"

namespace tkz {
namespace {

using testing::SimRun;

constexpr Micros kSecond = 1'000'000;
constexpr Micros kMilli = 1'000;

std::string clock_text(Micros at) {
  const TimeFields t = time_of(at);
  return format("%02u%02u%02u JST", unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
}

// From `first` on, once a second as the service sends them: a CR on the
// whole second, then (after an LF) the text naming the next second.
void deliver_time_lines(SimPlatform& sim, Micros first, int count) {
  for (int k = 0; k < count; ++k) {
    const Micros at = first + k * kSecond;
    sim.deliver("\r", at);
    sim.deliver(std::string("\n").append(clock_text(at + kSecond)), at + 2 * kMilli, kMilli);
  }
}

class TimeService : public ::testing::Test {
 protected:
  TimeService() {
    run.serial.receive_timeout = 1;  // as after CONNECT
    (void)sim.port_init(1, run.serial);
    run.calls_per_second = 10'000;
    run.settings.char_delay = 1;
    start = sim.now();
  }

  void prompts(const std::string& text = "Name?Password?Welcome\r>") { sim.deliver(text, start); }

  void time_lines(Micros first, int count) { deliver_time_lines(sim, first, count); }

  std::optional<int> exchange() {
    return r.ends([&] { time_service_exchange(run); });
  }

  void expect_failed_exchange(const std::optional<int>& exit) {
    EXPECT_EQ(exit, 8);
    EXPECT_EQ(run.settings.outcome_slot, 3);
    EXPECT_EQ(run.failure_count[4], 1);
    EXPECT_EQ(run.settings.clock_unset, 1);
    EXPECT_NE(sim.console().find("\x1b[5;33m\r通信異常\x1b[0m\n"), std::string::npos);
    EXPECT_NE(sim.sent_text().find("+++ATH0\rATZ\r"), std::string::npos);
  }

  SimRun r;
  SimPlatform& sim = r.sim;
  FaultShim& faults = r.faults;
  RunState& run = r.run;
  Micros start = 0;
};

TEST_F(TimeService, LoginPromptIsAnsweredWithinItsRetries) {
  struct Case {
    int lines_before;
    bool answered;
  };
  for (const Case c : {Case{0, true}, Case{3, true}, Case{4, false}}) {
    SimRun s;
    s.run.serial.receive_timeout = 1;
    s.run.calls_per_second = 10'000;
    s.run.settings.char_delay = 1;
    (void)s.sim.port_init(1, s.run.serial);
    std::string lines;
    for (int i = 0; i < c.lines_before; ++i) lines += "Hello\r";
    s.sim.deliver(lines + "Name?", s.sim.now());
    const Micros t0 = s.sim.now();
    SCOPED_TRACE(c.lines_before);
    const auto exit = s.ends([&] { login_step(s.run, "Name", "MANYMN", 3); });
    if (c.answered) {
      EXPECT_EQ(exit, std::nullopt);
      EXPECT_EQ(s.sim.sent_text(), "MANYMN\r");
      // The reply follows the prompt after reply_delay, each character
      // echoed in the first column.
      EXPECT_EQ(s.sim.sent()[0].at - t0, 10 * 10'000);
      EXPECT_TRUE(s.sim.console().ends_with("\x1b[1K\rM\rA\rN\rY\rM\rN\r"));
    } else {
      EXPECT_EQ(exit, 8);
      EXPECT_EQ(s.run.failure_count[4], 1);
      EXPECT_TRUE(s.sim.sent_text().starts_with("+++"));
    }
  }
}

TEST_F(TimeService, PasswordIsSentButNeverShown) {
  run.settings.login_password = "s3cr#t";
  sim.deliver("Password?", start);
  login_step(run, "Password", run.settings.login_password, 3);
  EXPECT_EQ(sim.sent_text(), "s3cr#t\r");  // sent as given: no modem escape here
  EXPECT_TRUE(sim.console().ends_with("\x1b[1K\r......"));
  for (const char c : std::string("s3cr#t\\")) EXPECT_EQ(sim.console().find(c), std::string::npos) << c;
}

TEST_F(TimeService, ParseTimeLineCodesAndCarries) {
  struct Case {
    const char* text;
    int result;
    TimeFields target;  // as left in target_time (which starts 07:07:07)
  };
  const Case cases[] = {
      {"120000 JST", 0, {12, 0, 1, 7}},
      {"\r\n120000 JST", 0, {12, 0, 1, 7}},
      {"12 34 56 JST", 0, {12, 34, 57, 7}},
      {"095959", 0, {10, 0, 0, 7}},
      {"125959", 0, {13, 0, 0, 7}},
      {"235959", -1, {24, 0, 0, 7}},
      {"12345", 2, {7, 7, 7, 7}},
      {"", 2, {7, 7, 7, 7}},
      {"12 ab cd", 1, {7, 7, 7, 7}},
      {"240000", 3, {7, 7, 7, 7}},
      {"250000", 3, {7, 7, 7, 7}},
      {"126000", 3, {12, 7, 7, 7}},
      {"125960", 3, {12, 59, 7, 7}},
      {"-10000", 3, {7, 7, 7, 7}},
  };
  for (const Case& c : cases) {
    run.target_time = {7, 7, 7, 7};
    EXPECT_EQ(parse_time_line(run, c.text), c.result) << c.text;
    EXPECT_EQ(run.target_time, c.target) << c.text;
  }
}

TEST_F(TimeService, SetsTheClockOnTheMarkAndMeasuresItsError) {
  struct Case {
    Micros dos_error;
    int32_t measured;  // hundredths, positive when the clock was slow
    Micros late = 0;   // how long after its arrival the port hands a character over
  };
  const Case cases[] = {
      {-3'500'000, 350},   // one change of the seconds while waiting: phase 50
      {-549'000, 55},      // phase 45
      {2'250'000, -225},   // a fast clock
      {-50, 0},            // no change at all: phase 100
      // A port that holds the mark back (a FIFO's time-out at 2400 bit/s):
      // the clock is set, and its error measured, as of the arrival, not
      // 21 ms later.
      {-549'000, 55, 20'800},
      {2'250'000, -225, 20'800},
  };
  for (const Case& c : cases) {
    SimRun s;
    s.run.serial.receive_timeout = 1;
    s.run.calls_per_second = 10'000;
    s.run.settings.char_delay = 1;
    (void)s.sim.port_init(1, s.run.serial);
    s.sim.set_dos_error(c.dos_error);
    s.sim.set_receive_delay(c.late);
    const Micros t0 = s.sim.now();
    s.sim.deliver("Name?Password?Welcome\r>", t0);
    deliver_time_lines(s.sim, t0 + kSecond, 8);
    SCOPED_TRACE(::testing::Message() << c.dos_error << " late " << c.late);
    ASSERT_EQ(s.ends([&] { time_service_exchange(s.run); }), std::nullopt);
    // The line after CR at 10:00:01 names 10:00:02; the clock is set to
    // 10:00:03 the moment the CR ending the next line arrives.
    EXPECT_EQ(s.run.target_time, (TimeFields{10, 0, 3, 0}));
    EXPECT_LT(s.sim.now() - t0 - 3 * kSecond - c.late, kMilli);  // then the date is checked
    EXPECT_EQ(s.sim.dos_error(), 0);
    EXPECT_EQ(s.sim.clock_sets(), 1);
    EXPECT_EQ(s.run.settings.clock_unset, 0);
    EXPECT_EQ(s.run.correction_due, c.measured);
    EXPECT_EQ(s.sim.sent_text(), "MANYMN\rQVX\r\rTIME\r");
  }
}

// Which characters the program received while it told the host that it
// times their arrival, and whether the clock was set then.
class TimedArrivalsLog final : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  void port_time_arrivals(bool timed) override {
    timed_ = timed;
    changes.push_back(timed);
    PlatformWrapper::port_time_arrivals(timed);
  }
  Result<uint8_t> port_receive() override {
    Result<uint8_t> received = PlatformWrapper::port_receive();
    if (received.ok()) (timed_ ? timed : untimed) += static_cast<char>(*received);
    return received;
  }
  Status set_time_late(const TimeFields& time, Micros late) override {
    set_while_timed = timed_;
    return PlatformWrapper::set_time_late(time, late);
  }
  Status port_send(uint8_t ch) override {
    if (timed_) ++sent_while_timed;
    return PlatformWrapper::port_send(ch);
  }

  std::vector<bool> changes;
  std::string timed, untimed;
  bool set_while_timed = false;
  int sent_while_timed = 0;  // the hang-up of a failed wait comes after it

 private:
  bool timed_ = false;
};

TEST(TimeServiceHost, OnlyTheWaitForTheMarkTimesArrivalsHoweverItEnds) {
  for (const bool line_ends : {true, false}) {
    SimRun s;
    TimedArrivalsLog log(s.faults);
    RunState run(log);
    run.serial.receive_timeout = 1;
    run.calls_per_second = 10'000;
    run.settings.char_delay = 1;
    run.history_path = s.run.history_path;
    run.log_path = s.run.log_path;
    (void)s.sim.port_init(1, run.serial);
    const Micros t0 = s.sim.now();
    s.sim.deliver("Name?Password?Welcome\r>", t0);
    // Two whole lines and the next line's text; in the second case its CR
    // never comes.
    deliver_time_lines(s.sim, t0 + kSecond, line_ends ? 8 : 2);
    SCOPED_TRACE(line_ends);
    const auto exit = s.ends([&] { time_service_exchange(run); });
    EXPECT_EQ(exit, line_ends ? std::nullopt : std::optional<int>(8));
    EXPECT_EQ(log.changes, (std::vector<bool>{true, false}));
    // The login and the line read are not timed; the next line, up to its
    // CR, is.
    EXPECT_EQ(log.untimed, "Name?Password?Welcome\r>\r\n" + clock_text(t0 + 2 * kSecond) + "\r");
    EXPECT_EQ(log.timed, "\n" + clock_text(t0 + 3 * kSecond) + (line_ends ? "\r" : ""));
    EXPECT_EQ(log.set_while_timed, line_ends);
    EXPECT_EQ(log.sent_while_timed, 0);
  }
}

TEST_F(TimeService, CorrectionDueAtStartIsBookedAsApplied) {
  sim.set_dos_error(-549'000);
  run.correction_due = 40;
  run.history.applied_correction = 7;
  prompts();
  time_lines(start + kSecond, 8);
  ASSERT_EQ(exchange(), std::nullopt);
  EXPECT_EQ(run.history.applied_correction, 47);
  EXPECT_EQ(run.correction_due, 15);
}

TEST_F(TimeService, BookkeepingOfAFarOutRecordStopsAtTheLimits) {
  // A damaged history can predict a correction at the edge of 32 bits;
  // the sums then stop at the limit rather than wrap to the wrong sign.
  sim.set_dos_error(-549'000);
  run.correction_due = std::numeric_limits<int32_t>::min();
  run.history.applied_correction = -5;
  prompts();
  time_lines(start + kSecond, 8);
  ASSERT_EQ(exchange(), std::nullopt);
  EXPECT_EQ(run.history.applied_correction, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(run.correction_due, std::numeric_limits<int32_t>::max());
}

TEST_F(TimeService, SecondAttemptReadsAFreshLine) {
  // The first whole line after TIME cannot be read; three lines are passed
  // over and the request is repeated.
  prompts();
  sim.deliver("\r", start + kSecond);
  sim.deliver("\n235959 JST", start + kSecond + 2 * kMilli, kMilli);
  time_lines(start + 2 * kSecond, 12);
  ASSERT_EQ(exchange(), std::nullopt);
  EXPECT_EQ(sim.sent_text(), "MANYMN\rQVX\r\rTIME\rTIME\r");
  EXPECT_EQ(sim.dos_error(), 0);
  EXPECT_GT(run.target_time.second, 5);
}

TEST_F(TimeService, BothAttemptsShareOneFiveSecondBudget) {
  prompts();  // and then no time line at all
  const auto exit = exchange();
  expect_failed_exchange(exit);
  // The second request finds the budget spent and fails without waiting:
  // its CR, its echo pause, two clock readings, the hang-up's silence.
  const auto& sent = sim.sent();
  const std::string text = sim.sent_text();
  const std::size_t second_cr = text.find("TIME\r", text.find("TIME\r") + 1) + 4;
  EXPECT_EQ(sent[second_cr + 1].at - sent[second_cr].at, 10'000 + 200 + 1'200'000);
  EXPECT_EQ(sim.clock_sets(), 0);
}

TEST_F(TimeService, LineLeftWithoutItsEndIsNotTakenForATimeLine) {
  // The service stalls in the middle of the first line after TIME until
  // the budget is spent; the CR that finally ends that line must not be
  // taken for the mark of the following one.
  prompts();
  sim.deliver("\r", start + kSecond);
  sim.deliver("\n100002 JST", start + kSecond + 2 * kMilli, kMilli);
  sim.deliver("\r", start + 5 * kSecond + kSecond / 2);
  expect_failed_exchange(exchange());
  EXPECT_EQ(sim.clock_sets(), 0);
}

TEST_F(TimeService, WelcomeRetriesFollowTheResultTimeout) {
  // R1 (the default): Welcome may come in the 31st line read.
  for (const int junk : {30, 31}) {
    SimRun s;
    s.run.serial.receive_timeout = 1;
    s.run.settings.no_calibration = 1;
    (void)s.sim.port_init(1, s.run.serial);
    std::string lines = "Name?Password?";
    for (int i = 0; i < junk; ++i) lines += "line\r";
    s.sim.deliver(lines + "Welcome\r>", s.sim.now());
    for (int k = 1; k <= 10; ++k) {
      const Micros at = s.sim.now() + k * kSecond;
      s.sim.deliver("\r\n" + clock_text(at + kSecond), at);
    }
    const auto exit = s.ends([&] { time_service_exchange(s.run); });
    EXPECT_EQ(exit, junk == 30 ? std::nullopt : std::optional<int>(8)) << junk;
  }
}

TEST_F(TimeService, RefusedLoginFailsAtOnce) {
  // What the service says after the password.  Asked for the name or the
  // password again, the login was refused: waiting for a greeting that
  // will not come would hold the call for ten minutes.  Every other line
  // before the greeting is passed over, whatever words it holds.
  const struct {
    const char* after_password;
    bool refused;
  } cases[] = {
      {"\r\nLogin incorrect.\r\n\r\nName?", true},
      {"\r\nName?", true},
      {"\r\nPassword?", true},
      {"\r\n  Password: \r\n", true},
      {"\r\nUnauthorized use is denied.\r\n", false},
      {"\r\nNote: invalid requests are ignored.\r\n", false},
      {"\r\n(0 incorrect attempts)\r\n", false},
      {"\r\nService Name: telephone time\r\n", false},
      {"\r\nPassword accepted.\r\n", false},
      {"\r\nReconnections refused after 3 minutes\r\n", false},
      {"\r\nLOGIN REFUSED\r\n", false},
      {"\r\nOne moment, please.\r\n", false},
  };
  for (const auto& c : cases) {
    SimRun s;
    s.run.serial.receive_timeout = 1;
    s.run.calls_per_second = 10'000;
    (void)s.sim.port_init(1, s.run.serial);
    const Micros t0 = s.sim.now();
    // A service that has taken the login goes on to greet.
    const std::string greeting = c.refused ? "" : "\r\nWelcome to the service.\r\n>";
    s.sim.deliver(std::string("Name?Password?") + c.after_password + greeting, t0);
    deliver_time_lines(s.sim, t0 + kSecond, 8);
    const auto exit = s.ends([&] { time_service_exchange(s.run); });
    SCOPED_TRACE(c.after_password);
    if (!c.refused) {
      EXPECT_EQ(exit, std::nullopt);
      EXPECT_EQ(s.sim.clock_sets(), 1);
      continue;
    }
    EXPECT_EQ(exit, 8);
    EXPECT_EQ(s.run.settings.outcome_slot, 3);
    EXPECT_EQ(s.run.failure_count[4], 1);
    EXPECT_EQ(s.sim.clock_sets(), 0);
    EXPECT_EQ(s.sim.sent_text().find("\r\r"), std::string::npos);  // no reply to the greeting
    EXPECT_LT(s.sim.now() - t0, 5 * kSecond);  // the hang-up included
  }
}

TEST_F(TimeService, MissingPromptMarkIsNoFailure) {
  prompts("Name?Password?Welcome\r");
  time_lines(start + kSecond, 14);
  ASSERT_EQ(exchange(), std::nullopt);
  EXPECT_EQ(sim.dos_error(), 0);
}

TEST_F(TimeService, NoMarkWithinASecondFails) {
  prompts();
  time_lines(start + kSecond, 2);
  // The next line has no end: the seconds change twice while waiting.
  sim.deliver("\n100004 JST and no end", start + 3 * kSecond, 10 * kMilli);
  expect_failed_exchange(exchange());
  EXPECT_EQ(sim.clock_sets(), 0);
}

TEST_F(TimeService, RefusedSettingIsAFailure) {
  faults.refuse_clock("no privilege to set the clock", "時計を設定する権限がありません");
  prompts();
  time_lines(start + kSecond, 8);
  expect_failed_exchange(exchange());
  EXPECT_NE(sim.console().find("\x1b[1K\r時計を設定できません: 時計を設定する権限がありません\n"), std::string::npos)
      << sim.console();

  // The same line in English.
  SimRun english;
  use_english_messages(english.run);
  english.run.serial.receive_timeout = 1;
  (void)english.sim.port_init(1, english.run.serial);
  english.faults.refuse_clock("no privilege to set the clock", "時計を設定する権限がありません");
  const Micros t0 = english.sim.now();
  english.sim.deliver("Name?Password?Welcome\r>", t0);
  for (int k = 1; k <= 8; ++k) english.sim.deliver("\r\n" + clock_text(t0 + (k + 1) * kSecond), t0 + k * kSecond);
  EXPECT_EQ(english.ends([&] { time_service_exchange(english.run); }), 8);
  EXPECT_NE(english.sim.console().find("\x1b[1K\rCannot set the clock: no privilege to set the clock\n"),
            std::string::npos)
      << english.sim.console();
}

TEST_F(TimeService, SettingAcrossMidnightMovesTheDateToo) {
  // Service and true time 23:59:59; the DOS clock 4.5 s slow.
  sim.set_now(DateFields{12, 3, 1995, 0}, TimeFields{23, 59, 59, 0});
  sim.set_dos_error(-4'500'000);
  run.today = date_of(sim.dos_micros());  // read before the exchange, as the caller does
  start = sim.now();
  prompts();
  time_lines(start + kSecond, 8);
  ASSERT_EQ(exchange(), std::nullopt);
  EXPECT_EQ(run.target_time, (TimeFields{0, 0, 2, 0}));
  EXPECT_EQ(sim.dos_error(), 0);
  EXPECT_EQ(run.correction_due, 500 - 50);

  // And back: a clock 3.5 s fast just after midnight.
  SimRun back;
  back.run.serial.receive_timeout = 1;
  back.run.calls_per_second = 10'000;
  (void)back.sim.port_init(1, back.run.serial);
  back.sim.set_now(DateFields{13, 3, 1995, 0}, TimeFields{23, 59, 55, 0});
  back.sim.set_dos_error(3'500'000);
  back.run.today = date_of(back.sim.dos_micros());
  const Micros t0 = back.sim.now();
  back.sim.deliver("Name?Password?Welcome\r>", t0);
  deliver_time_lines(back.sim, t0 + kSecond, 8);
  ASSERT_EQ(back.ends([&] { time_service_exchange(back.run); }), std::nullopt);
  EXPECT_EQ(back.run.target_time, (TimeFields{23, 59, 58, 0}));
  EXPECT_EQ(back.sim.dos_error(), 0);
}

TEST_F(TimeService, SettingThatItselfCrossesMidnightLeavesTheDateItSet) {
  // The exchange starts on 12 March; set_time takes 5 ms on this host,
  // with the date taken as it starts.
  const struct {
    const char* name;
    TimeFields start;  // true time when the prompts arrive
    Micros dos_error;
    TimeFields set;
    DateFields date;  // the DOS date after the setting, and of the run
  } cases[] = {
      // A clock 1.002 s slow: the setting to 00:00:01 starts 2 ms before
      // midnight and lands on the date it started on, a day back.
      {"lands past midnight", {23, 59, 58, 0}, -1'002'000, {0, 0, 1, 0}, {13, 3, 1995, 1}},
      // The DOS clock passes midnight while the time line comes: no jump.
      {"request past midnight", {23, 59, 58, 0}, 0, {0, 0, 1, 0}, {13, 3, 1995, 1}},
      // A clock just short of a second fast, set back to 23:59:59.
      {"fast before midnight", {23, 59, 56, 0}, 998'000, {23, 59, 59, 0}, {12, 3, 1995, 0}},
  };
  for (const auto& c : cases) {
    SimRun s;
    s.run.serial.receive_timeout = 1;
    s.run.calls_per_second = 10'000;
    (void)s.sim.port_init(1, s.run.serial);
    s.sim.set_setting_cost(5 * kMilli);
    s.sim.set_now(DateFields{12, 3, 1995, 0}, c.start);
    s.sim.set_dos_error(c.dos_error);
    s.run.today = date_of(s.sim.dos_micros());
    const Micros t0 = s.sim.now();
    s.sim.deliver("Name?Password?Welcome\r>", t0);
    deliver_time_lines(s.sim, t0 + kSecond, 8);
    ASSERT_EQ(s.ends([&] { time_service_exchange(s.run); }), std::nullopt) << c.name;
    EXPECT_EQ(s.run.target_time, c.set) << c.name;
    EXPECT_EQ(date_of(s.sim.dos_micros()), c.date) << c.name;
    EXPECT_LT(std::abs(s.sim.dos_error()), 10 * kMilli) << c.name;
    EXPECT_EQ(s.run.today, c.date) << c.name;
  }
}

}  // namespace
}  // namespace tkz
