// Whole calls of the built program against the line simulator, over a
// pseudo-terminal, with a virtual clock: what the user sees, what the files
// keep, and what the modem was told.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/encoding.h"
#include "platform/text_format.h"
#include "tests/tkz98/e2e_support.h"

namespace tkz {
namespace {

using namespace testing;

// The history's time of day: ten-thousandths of an hour.
int32_t units_of(int seconds_of_day) {
  return seconds_of_day / 3600 * 10000 + seconds_of_day % 3600 * 100 / 36;
}

std::string highlighted(const std::string& message) { return "\x1b[1K\x1b[5;33m\r" + message + "\x1b[0m\n"; }

// The residual error shown after "[" in the English result line, and the
// time and date it names.
struct Report {
  bool found = false;
  unsigned hour = 0, minute = 0, second = 0, month = 0, day = 0, year = 0;
  double error = 0;
};

Report english_report(const std::string& output) {
  Report r;
  const std::size_t at = output.find("This system clock was set TKZ at ");
  if (at == std::string::npos) return r;
  r.found = std::sscanf(output.c_str() + at, "This system clock was set TKZ at %2u:%2u:%2u %2u/%2u/%4u. [%lfsec]",
                        &r.hour, &r.minute, &r.second, &r.month, &r.day, &r.year, &r.error) == 7;
  return r;
}

// The error a run shows is timed by the passes of its wait for the mark,
// which a loaded machine spreads unevenly: it may be off by as long as the
// program waited for a processor during that wait, beyond the 0.03 s of
// an idle machine.
double error_tolerance(const Outcome& outcome, bool english) {
  return 0.03 + processor_wait_s(outcome, "T\rI\rM\rE\r",
                                 english ? "This system clock was set TKZ at " : "システム時計に日本標準時間を設定しました");
}

Report japanese_report(const std::string& output) {
  Report r;
  const std::string head = "システム時計に日本標準時間を設定しました. ";
  const std::size_t at = output.find(head);
  if (at == std::string::npos) return r;
  r.found = std::sscanf(output.c_str() + at + head.size(), "%4u/%2u/%2u %2u:%2u:%2u  %lfsec", &r.year, &r.month,
                        &r.day, &r.hour, &r.minute, &r.second, &r.error) == 7;
  return r;
}

// The service keeps the host's time, so what offset is left on the host's
// clock after the call is the error of the setting.
void expect_the_clock_set(const Call& call, const std::string& why) {
  const auto offset = call.home.clock_offset();
  ASSERT_TRUE(offset) << why;
  EXPECT_LE(std::abs(*offset), 50'000) << why;
}

TEST(E2eCall, SlowClockIsSetToTheServiceTimeAndLogged) {
  if (midnight_within(3)) GTEST_SKIP() << "the date could change during the call";
  Call call({"--offset", "0"});
  ASSERT_FALSE(call.line.device().empty()) << call.line.trace();
  call.home.set_clock_offset(-3'500'000);

  const Outcome outcome = call.run(with_options({"U", "F"}));
  const UtcDay today = utc_day();
  call.line.stop();
  const std::string why = call.report(outcome);
  ASSERT_EQ(outcome.status, 0) << why;

  expect_the_clock_set(call, why);

  const Report report = english_report(outcome.output);
  ASSERT_TRUE(report.found) << why;
  EXPECT_NEAR(report.error, 3.50, error_tolerance(outcome, true)) << why;
  EXPECT_EQ(report.year * 10000 + report.month * 100 + report.day, static_cast<unsigned>(today.yyyymmdd));

  const auto h = call.home.history();
  ASSERT_TRUE(h) << why;
  EXPECT_EQ(h->connect_count, 1u);
  EXPECT_EQ(h->busy_count, 0);
  EXPECT_EQ(h->failure_counters, 0u);
  EXPECT_EQ(h->last_set_date, today.yyyymmdd);
  EXPECT_EQ(h->last_set_time, units_of(static_cast<int>(report.hour * 3600 + report.minute * 60 + report.second)));
  EXPECT_NEAR(h->last_set_time, units_of(today.seconds_of_day), 30);
  EXPECT_EQ(h->applied_correction, 0);
  EXPECT_EQ(h->drift_rate, 0);  // one setting teaches no rate
  EXPECT_EQ(h->reserved_26, 0);
  EXPECT_EQ(h->reserved_28, 0u);

  EXPECT_EQ(call.home.log(), format("%02u/%02u/%02u %02u:%02u:%02u  %+.2f SET TKZ\r\n", report.month, report.day,
                                    report.year % 100, report.hour, report.minute, report.second, report.error));
  EXPECT_TRUE(modem_hung_up(call.line.trace())) << why;
}

// Option X sends a line feed after each CR, to the modem and to the
// service alike: the call still goes through and sets the clock.
TEST(E2eCall, LineFeedAfterEachCrStillSetsTheClock) {
  if (midnight_within(3)) GTEST_SKIP() << "the date could change during the call";
  Call call({"--offset", "0"});
  ASSERT_FALSE(call.line.device().empty()) << call.line.trace();
  call.home.set_clock_offset(-1'500'000);

  const Outcome outcome = call.run(with_options({"U", "X1"}));
  call.line.stop();
  const std::string why = call.report(outcome);
  ASSERT_EQ(outcome.status, 0) << why;
  expect_the_clock_set(call, why);
  EXPECT_TRUE(line_feed_entry(sent_after_last_sent(call.line.trace(), "TIME\\r"))) << why;
  EXPECT_TRUE(modem_hung_up(call.line.trace())) << why;
}

// A terminal for standard input, on which a key can be typed.
class KeyTerminal {
 public:
  KeyTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~KeyTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  int slave() const { return slave_; }
  void type(char key) const { (void)!::write(master_, &key, 1); }
  tcflag_t local_modes() const {
    termios mode{};
    ::tcgetattr(slave_, &mode);
    return mode.c_lflag;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Keys are told apart by their arrival, not by when the program looks: an
// ESC typed during the call and another key a moment later are both waiting
// at the next look, and the ESC is still the ESC key there (read first, as
// the keyboard's queue kept it), where taken together they would look like
// Alt and the key.  So from the program's start: keys typed during the
// banner, the calibration or the start pause, before the program first
// looks, count as typed.
TEST(E2eCall, EscFollowedLaterByAnotherKeyStillStopsTheRun) {
  if (midnight_within(3)) GTEST_SKIP() << "the date could change during the call";
  const struct {
    const char* name;
    std::vector<std::string> options;
    const char* typed_after;  // in the program's output
    bool dials;
  } cases[] = {
      // Online, where the program looks at the keyboard only at the
      // hang-up's command, seconds later.
      {"online", {"U"}, "CONNECT", true},
      // In the start pause, before the program has looked at all.
      {"at the start", {"U", "O2"}, "version 2.3", false},
  };
  struct Result {
    std::unique_ptr<Call> call;
    KeyTerminal terminal;
    tcflag_t modes_before = 0;
    Outcome outcome;
  };
  std::vector<Result> results(std::size(cases));
  for (Result& r : results) {
    r.call = answered_call(nullptr);
    r.modes_before = r.terminal.local_modes();
  }
  run_at_once(std::size(cases), [&](std::size_t i) {
    Result& r = results[i];
    CallSettings settings = with_options(cases[i].options);
    settings.stdin_fd = r.terminal.slave();
    settings.on_output = [&r, after = std::string(cases[i].typed_after), typed = false](
                             const std::string& output) mutable {
      if (typed || output.find(after) == std::string::npos) return;
      r.terminal.type('\x1b');
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      r.terminal.type('x');
      typed = true;
    };
    r.outcome = r.call->run(settings);
    r.call->line.stop();
  });
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Result& r = results[i];
    const std::string why = r.call->report(r.outcome);
    EXPECT_EQ(r.outcome.status, 254) << why;
    EXPECT_TRUE(dtr_dropped_at_the_end(r.call->line.trace())) << why;
    EXPECT_EQ(sent_text(r.call->line.trace()).find("ATD") != std::string::npos, cases[i].dials) << why;
    EXPECT_EQ(r.terminal.local_modes(), r.modes_before);
  }
}

TEST(E2eCall, FailedCallsEndWithTheirCodeMessageAndCounterAndTheModemOnHook) {
  if (midnight_within(3)) GTEST_SKIP() << "the date could change during the calls";
  constexpr int kBusyCount = -1;
  constexpr int kNoCounter = -2;
  struct Case {
    const char* name;
    const char* scenario;  // nullptr: the call would go through
    bool escape;           // ESC typed on the terminal that is standard input
    int signal;            // sent to the program instead, at the same point
    int status;
    const char* message;  // nullptr: none
    int counter;          // the failure counter that counts it
    bool online;          // the call was up when the program hung up
  };
  const Case cases[] = {
      {"busy", "busy", false, 0, 6, "Host is busy.", kBusyCount, false},
      {"no carrier", "no-carrier", false, 0, 5, "Connot connect.", 1, false},
      {"no dial answer", "no-result", false, 0, 4, "No result ! TKZ was stopped.", 6, false},
      {"service never prompts", "no-prompt", false, 0, 8, "Cannot set TKZ", 4, true},
      {"ESC", nullptr, true, 0, 254, nullptr, kNoCounter, false},
      {"SIGTERM", nullptr, false, SIGTERM, 254, nullptr, kNoCounter, false},
      {"SIGHUP", nullptr, false, SIGHUP, 254, nullptr, kNoCounter, false},
  };
  struct Result {
    std::unique_ptr<Call> call;
    Outcome outcome;
    std::string trace;
    tcflag_t modes_before = 0;
    tcflag_t modes_after = 0;
  };
  std::vector<Result> results(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) results[i].call = answered_call(cases[i].scenario);
  run_at_once(std::size(cases), [&](std::size_t i) {
    const Case& c = cases[i];
    Result& r = results[i];
    // R2: two empty receives of the dialling wait (6 s each) before the
    // dial counts as unanswered, so that a slow BUSY still counts.
    CallSettings settings = with_options({"U", "F", "R2"}, 100);
    KeyTerminal terminal;
    if (c.escape) {
      settings.stdin_fd = terminal.slave();
      r.modes_before = terminal.local_modes();
      // Typed once the program talks to the modem: the next command sees it.
      settings.on_output = [&terminal, typed = false](const std::string& output) mutable {
        if (!typed && output.find("ATH0") != std::string::npos) {
          terminal.type('\x1b');
          typed = true;
        }
      };
    }
    if (c.signal != 0) {
      settings.signal = c.signal;
      settings.signal_after = "ATH0";
    }
    r.outcome = r.call->run(settings);
    if (c.escape) r.modes_after = terminal.local_modes();
    r.call->line.stop();
    r.trace = r.call->line.trace();
  });

  const UtcDay today = utc_day();
  const std::string date = format("%02d/%02d/%02d ", today.yyyymmdd / 100 % 100, today.yyyymmdd % 100,
                                  today.yyyymmdd / 10000 % 100);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Result& r = results[i];
    SCOPED_TRACE(c.name);
    const std::string why = r.call->report(r.outcome);
    EXPECT_EQ(r.outcome.status, c.status) << why;
    if (r.outcome.status != c.status) continue;
    if (c.message) {
      EXPECT_NE(r.outcome.output.find(highlighted(c.message)), std::string::npos) << why;
    }
    EXPECT_EQ(r.outcome.output.find("Cannot set TKZ") != std::string::npos, c.status == 8) << why;

    const auto h = r.call->home.history();
    EXPECT_TRUE(h) << why;
    if (!h) continue;
    EXPECT_EQ(h->connect_count, c.online ? 1u : 0u);
    EXPECT_EQ(h->busy_count, c.counter == kBusyCount ? 1 : 0);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(failure_counter(*h, k), k == c.counter ? 1 : 0) << "counter " << k;
    EXPECT_EQ(h->last_set_date, 0);
    EXPECT_EQ(h->applied_correction, 0);
    // Nothing was due, so the clock was neither set nor corrected.
    EXPECT_EQ(r.call->home.clock_offset(), 0);

    // A failure leaves its message with the time; ESC leaves nothing.
    const std::string log = r.call->home.log();
    if (c.message) {
      EXPECT_TRUE(log.starts_with(date)) << log;
      EXPECT_TRUE(log.ends_with(std::string(" ") + c.message + "\r\n")) << log;
      EXPECT_EQ(log.size(), date.size() + 8 + 1 + std::strlen(c.message) + 2) << log;
    } else {
      EXPECT_EQ(log, "");
    }

    if (c.signal == 0) {
      EXPECT_TRUE(modem_hung_up(r.trace)) << why;
    } else {
      // A signal ends the run at the next poll, here in the middle of a
      // command: the modem was never off-hook, and DTR dropped.
      EXPECT_TRUE(dtr_dropped_at_the_end(r.trace)) << why;
    }
    // A call that was up needs the escape to reach the modem's commands.
    if (c.online) {
      EXPECT_EQ(answer_to_last_sent(r.trace, "+++"), "0\\r") << why;
    }
    if (c.escape || c.signal != 0) {
      // It ended at the next poll, before dialling, with DTR dropped.
      EXPECT_EQ(sent_text(r.trace).find("ATD"), std::string::npos) << why;
    }
    if (c.escape) {
      EXPECT_EQ(r.modes_after, r.modes_before) << "the terminal was left in key mode";
    }
  }
}

TEST(E2eCall, DriftLearntOverTwoCallsIsAppliedByALaterRunWithoutCalling) {
  if (midnight_within(4)) GTEST_SKIP() << "the date could change between the runs";
  ProgramHome home;

  // The first setting: the clock is 1.25 s fast; the log line in Japanese.
  home.set_clock_offset(1'250'000);
  {
    LineSimulator line(home.file("port"), home.file("trace"), {"--offset", "0"});
    const Outcome outcome = home.run(line.link(), with_options({"F"}));
    line.stop();
    const std::string why = readable(outcome.output) + "\n--- trace:\n" + line.trace();
    ASSERT_EQ(outcome.status, 0) << why;
    EXPECT_LE(std::abs(home.clock_offset().value_or(kDayUs)), 50'000) << why;
    const Report report = japanese_report(outcome.output);
    ASSERT_TRUE(report.found) << why;
    EXPECT_NEAR(report.error, -1.25, error_tolerance(outcome, false)) << why;
    EXPECT_EQ(from_cp932(home.log()),
              format("%02u/%02u/%02u %02u:%02u:%02u  %+.2f 標準時間設定\r\n", report.year % 100, report.month,
                     report.day, report.hour, report.minute, report.second, report.error));
  }
  const int64_t first = home.clock_offset().value_or(0);

  // Two days later the clock has lost 2 s: the service's time is two days
  // ahead of the host's, the clock two days less two seconds.
  home.set_clock_offset(first + 2 * kDayUs - 2 * kSecondUs);
  {
    LineSimulator line(home.file("port"), home.file("trace"), {"--offset", "172800"});
    const Outcome outcome = home.run(line.link(), with_options({"U"}));
    line.stop();
    const std::string why = readable(outcome.output) + "\n--- trace:\n" + line.trace();
    ASSERT_EQ(outcome.status, 0) << why;
    EXPECT_LE(std::abs(home.clock_offset().value_or(0) - 2 * kDayUs), 50'000) << why;
    const Report report = english_report(outcome.output);
    ASSERT_TRUE(report.found) << why;
    EXPECT_NEAR(report.error, 2.00, error_tolerance(outcome, true)) << why;
    const auto h = home.history();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->connect_count, 2u);
    EXPECT_EQ(h->last_set_date, utc_day(2 * kDayUs).yyyymmdd);
    // Two days (480000 ten-thousandths of an hour) per the 200 hundredths
    // lost, as far as the run measured them.
    EXPECT_NEAR(h->drift_rate, 480000 / (report.error * 100), 40) << report.error;
    EXPECT_EQ(h->applied_correction, 0);
  }
  const int64_t second = home.clock_offset().value_or(0);
  const HistoryRecord learnt = home.history().value_or(HistoryRecord{});

  // A day later it has lost another second, which an NS run puts right
  // from the rate alone, without opening the line.
  const int64_t before = second + kDayUs - kSecondUs;
  home.set_clock_offset(before);
  LineSimulator line(home.file("port"), home.file("trace"), {"--offset", "259200"});
  const Outcome outcome = home.run(line.link(), with_options({"NS", "U"}));
  line.stop();
  const std::string why = readable(outcome.output) + "\n--- trace:\n" + line.trace();
  ASSERT_EQ(outcome.status, 0) << why;
  const std::size_t at = outcome.output.find("Don't connect to the host.\nCorrect ");
  ASSERT_NE(at, std::string::npos) << why;
  double shown = 0;
  ASSERT_EQ(std::sscanf(outcome.output.c_str() + at, "Don't connect to the host.\nCorrect %lfsec", &shown), 1);
  EXPECT_NEAR(shown, 1.00, 0.03) << why;

  const auto h = home.history();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->applied_correction, std::lround(shown * 100));
  EXPECT_EQ(h->last_set_date, learnt.last_set_date);
  EXPECT_EQ(h->last_set_time, learnt.last_set_time);
  EXPECT_EQ(h->drift_rate, learnt.drift_rate);
  EXPECT_EQ(h->connect_count, 2u);
  // The clock moved by the correction applied, and is right again.
  const int64_t after = home.clock_offset().value_or(0);
  EXPECT_NEAR(static_cast<double>(after - before), h->applied_correction * 10'000.0, 30'000.0) << why;
  EXPECT_LE(std::abs(after - 3 * kDayUs), 50'000) << why;
  EXPECT_EQ(line.trace().find("opened the device"), std::string::npos) << why;
}

}  // namespace
}  // namespace tkz
