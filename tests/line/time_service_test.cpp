/*
 * Plays a caller against the modelled line and its telephone time service on the harness's own
 * clock, so calls of many seconds are checked to the microsecond. Call joins the LineModel with a
 * PeerHarness that types for the caller and records emitted bytes with their times. Tests dial,
 * log in and send TIME, then compare either the text say() returns or the recorded bytes, which
 * follow() reads as a clock-setting program would. Exact text comparisons rely on earlier output
 * having been taken first.
 */
#include "line/time_service.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "line/line_model.h"
#include "line/peer_harness.h"
#include "platform/civil_time.h"
#include "support/printers.h"

namespace tkz {
namespace {

using testing::PeerHarness;

constexpr Micros kMs = 1'000;
constexpr Micros kSecond = 1'000'000;
// 1995-03-12 10:00:00.417 on the peer's clock.
const Micros kStart = micros_of(DateFields{12, 3, 1995, 0}, TimeFields{10, 0, 0, 0}) + 417 * kMs;

struct Call {
  explicit Call(Scenario scenario = {}, Micros offset = 0)
      : Call(scenario, [offset](Micros t) { return t + offset; }) {}
  Call(Scenario scenario, TimeService::LocalTime local) : line(scenario, std::move(local)), h(line.peer(), kStart) {}

  // Dials with numeric results and waits for the carrier.
  void connect() {
    // Echo off and numeric codes make a result just a digit and a CR, which the tests can match
    // exactly.
    h.send("ATE0V0\r");
    h.wait(500 * kMs);
    h.send("ATDT1\r");
    // Steps of 10 ms, at most 1,000 of them, give the carrier up to 10 s. The 100 ms after it let
    // the connect code arrive, so that take() below clears it and the next take() starts with the
    // service's own text.
    for (int i = 0; i < 1000 && line.modem().state() != Modem::State::online; ++i) h.wait(10 * kMs);
    h.wait(100 * kMs);
    // A failed ASSERT leaves only this helper; log_in() and the test go on, so look at the first
    // failure reported.
    ASSERT_EQ(line.modem().state(), Modem::State::online);
    h.take();
  }
  std::string say(std::string_view text, Micros wait = 2 * kSecond) {
    h.send(text);
    h.wait(wait);
    return h.take();
  }
  void log_in() {
    connect();
    h.wait(2 * kSecond);
    ASSERT_EQ(h.take(), "\r\nTelephone time service\r\n\r\nName?");
    ASSERT_EQ(say("MANYMN\r"), "\r\nPassword?");
    ASSERT_EQ(say("QVX\r"), "\r\nWelcome to the telephone time service.\r\n");
    ASSERT_EQ(say("\r"), "\r\n> ");
  }
  // The bytes emitted from index `from` on.
  std::string text_from(std::size_t from) const {
    std::string text;
    // take() does not empty emitted(), so an index noted before say() stays good after it.
    for (std::size_t i = from; i < h.emitted().size(); ++i) text.push_back(static_cast<char>(h.emitted()[i].byte));
    return text;
  }

  // Must stay ahead of h: members are built in this order and h needs line.peer().
  LineModel line;
  PeerHarness h;
};

// Reads as a caller that takes the first whole line after TIME, adds one
// second, and sets its clock at the CR that ends the next line: returns the
// time it would set, in local microseconds, and where the CR fell.
struct Setting {
  // Stays false when the bytes end before the third CR or the line yields fewer than three
  // numbers.
  bool read = false;
  int64_t set_to = 0;
  Micros mark = 0;
};
Setting follow(const std::vector<PeerHarness::Byte>& bytes, std::size_t from) {
  Setting s;
  int ends = 0;
  std::string line;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    const char c = static_cast<char>(bytes[i].byte);
    // The first CR belongs to the reply to TIME, the second ends the first time line.
    if (c == '\r' && ++ends == 2) {
      unsigned h = 0, m = 0, sec = 0;
      // line still begins with the CR and LF of the reply; %2u skips such blanks before the
      // digits.
      if (std::sscanf(line.c_str(), "%2u%2u%2u", &h, &m, &sec) != 3) return s;
      for (std::size_t j = i + 1; j < bytes.size(); ++j) {
        if (bytes[j].byte == '\r') {
          s.read = true;
          s.mark = bytes[j].at;
          // 100005 gives (10 * 60 + 0) * 60 + 5 + 1 = 36,006 s since midnight. There is no wrap:
          // 235959 gives 86,400 s, not 0.
          s.set_to = ((h * 60 + m) * 60 + sec + 1) * kSecond;
          return s;
        }
      }
      return s;
    }
    if (ends >= 1) line.push_back(c);
  }
  return s;
}

TEST(TimeServiceModel, DialogueFromLoginToGoodBye) {
  Call call;
  call.log_in();
  EXPECT_EQ(call.say("HELP\r"), "\r\nTIME  the time, one line a second\r\nBYE   end the call\r\n> ");
  EXPECT_EQ(call.say("DATE\r"), "\r\nUnknown command.  Type HELP.\r\n> ");
  const std::string lines = call.say("TIME\r", 3 * kSecond);
  EXPECT_EQ(lines.substr(0, 2), "\r\n");
  EXPECT_EQ(lines.substr(lines.size() - 12), "1995/03/12\r\n") << lines;
  // Typing stops the lines, and what was typed is the next command: an
  // empty line brings the prompt back, TIME the lines again.
  const std::string stop = call.say("\r", 3 * kSecond);
  EXPECT_EQ(stop.substr(stop.size() - 4), "\r\n> ") << stop;
  EXPECT_EQ(call.line.service().stage(), TimeService::Stage::prompt);
  const std::string again = call.say("TIME\r", 3 * kSecond);
  EXPECT_EQ(again.substr(again.size() - 12), "1995/03/12\r\n") << again;
  // Waits since the carrier: 2.1 s to the banner, 6 s of login, 4 s for HELP and DATE, 9 s for the
  // three steps of 3 s, 21.1 s in all. Changing a wait above can change this figure.
  EXPECT_EQ(call.say("BYE\r", 3 * kSecond), "\r\nConnect time 00:00:21\r\nGood-bye.\r\n3\r");
  EXPECT_EQ(call.line.modem().state(), Modem::State::command);
  EXPECT_EQ(call.line.service().stage(), TimeService::Stage::idle);
}

// A caller that sends a line feed after each CR (option X) types no command
// with it: the time lines run on until a key comes.
TEST(TimeServiceModel, LineFeedAfterACrIsNoKey) {
  Call call;
  call.connect();
  call.h.wait(2 * kSecond);
  ASSERT_EQ(call.h.take(), "\r\nTelephone time service\r\n\r\nName?");
  EXPECT_EQ(call.say("MANYMN\r\n"), "\r\nPassword?");
  EXPECT_EQ(call.say("QVX\r\n"), "\r\nWelcome to the telephone time service.\r\n");
  EXPECT_EQ(call.say("\r\n"), "\r\n> ");
  const std::size_t from = call.h.emitted().size();
  call.say("TIME\r\n", 4 * kSecond);
  EXPECT_EQ(call.line.service().stage(), TimeService::Stage::streaming);
  EXPECT_GE(call.line.service().time_lines_sent(), 3);
  EXPECT_TRUE(follow(call.h.emitted(), from).read);
  EXPECT_NE(call.say("BYE\r\n", 3 * kSecond).find("\r\nGood-bye.\r\n"), std::string::npos);
  EXPECT_EQ(call.line.modem().state(), Modem::State::command);
}

TEST(TimeServiceModel, EachCrFallsOnTheSecondItsLineNames) {
  // The last offset is one day less 18 µs back, so the service is on 11 March and its seconds
  // begin 18 µs before the harness's; with 3.25 s they begin at .75.
  for (Micros offset : {Micros{0}, 3'250 * kMs, -86'399'999'999 + 17}) {
    Call call({}, offset);
    call.log_in();
    call.h.send("TIME\r");
    const std::size_t from = call.h.emitted().size();
    call.h.wait(6 * kSecond);
    const auto& bytes = call.h.emitted();
    int lines = 0;
    std::size_t line_start = from + 2;  // after the CR LF that answers TIME
    for (std::size_t i = line_start; i < bytes.size(); ++i) {
      if (bytes[i].byte != '\r') continue;
      const int64_t local = bytes[i].at + offset;
      EXPECT_EQ(local % kSecond, 0) << "offset " << offset;
      std::string text;
      for (std::size_t j = line_start; j < i; ++j) text.push_back(static_cast<char>(bytes[j].byte));
      // A line names the second on which its own CR falls; hence follow() adds one for the CR of
      // the line after.
      EXPECT_EQ(text, call.line.service().time_line_text(local)) << "offset " << offset;
      line_start = i + 2;
      ++lines;
    }
    EXPECT_GE(lines, 5);
    const Setting s = follow(bytes, from);
    ASSERT_TRUE(s.read);
    const int64_t local_mark = s.mark + offset;
    EXPECT_EQ(s.set_to, local_mark - micros_of(date_of(local_mark), TimeFields{})) << "offset " << offset;
  }
}

TEST(TimeServiceModel, AJitteryClockLosesNoLine) {
  // The host's clocks, read twice, never give quite the same offset.
  Micros reads = 0;
  // The added 1, 2, 0 µs in turn make successive readings disagree. reads is declared first, as
  // the lambda refers to it for the life of call.
  Call call({}, [&reads](Micros t) { return t + ++reads % 3; });
  call.log_in();
  call.h.send("TIME\r");
  const std::size_t from = call.h.emitted().size();
  call.h.wait(10 * kSecond);
  std::vector<Micros> crs;
  for (std::size_t i = from; i < call.h.emitted().size(); ++i) {
    if (call.h.emitted()[i].byte == '\r') crs.push_back(call.h.emitted()[i].at);
  }
  ASSERT_GE(crs.size(), 9u);
  // crs[0] answers TIME, so gaps count from the first time line. A dropped line would show as 2 s;
  // 2 µs is the most the clock can waver.
  for (std::size_t i = 2; i < crs.size(); ++i) EXPECT_NEAR(crs[i] - crs[i - 1], kSecond, 2) << i;
}

TEST(TimeServiceModel, LinesAreWholeAtEverySpeed) {
  for (int bps : {300, 1200, 2400}) {
    Call call;
    // A time line is 19 characters with its CR LF, 190 bits at ten bits each: 633 ms at 300 bit/s,
    // so it still fits into its second.
    call.line.modem().on_speed(bps, call.h.now());
    call.log_in();
    const std::size_t from = call.h.emitted().size();
    call.say("TIME\r", 4 * kSecond);
    const std::string text = call.text_from(from);
    EXPECT_TRUE(follow(call.h.emitted(), from).read) << bps;
  }
}

TEST(TimeServiceModel, RefusesAWrongLoginThreeTimesThenHangsUp) {
  Scenario scenario;
  scenario.service.password = "SECRET";
  Call call(scenario);
  call.connect();
  call.h.wait(2 * kSecond);
  call.h.take();
  for (int i = 0; i < 2; ++i) {
    call.say("MANYMN\r");
    EXPECT_EQ(call.say("QVX\r"), "\r\nLogin incorrect.\r\n\r\nName?");
  }
  call.say("MANYMN\r");
  const std::string last = call.say("QVX\r", 3 * kSecond);
  EXPECT_EQ(last.substr(0, 20), "\r\nLogin incorrect.\r\n");
  EXPECT_EQ(last.substr(last.size() - 2), "3\r");
  EXPECT_EQ(call.line.service().refused_logins(), 3);
  EXPECT_EQ(call.line.modem().state(), Modem::State::command);
}

TEST(TimeServiceModel, WrongNameIsRefusedToo) {
  Call call;
  call.connect();
  call.h.wait(2 * kSecond);
  call.say("SOMEONE\r");
  EXPECT_EQ(call.say("QVX\r"), "\r\nLogin incorrect.\r\n\r\nName?");
}

TEST(TimeServiceModel, FaultsOfTheService) {
  struct Case {
    const char* scenario;
    bool logs_in;
    // What comes in the four seconds after TIME (or after the carrier).
    bool (*check)(const std::string& text, const Call& call);
  };
  const Case cases[] = {
      {"no-prompt", false,
       [](const std::string& text, const Call& call) {
         return text.empty() && call.line.modem().state() == Modem::State::online;
       }},
      {"bad-time-line", true,
       [](const std::string& text, const Call&) {
         unsigned h, m, s;
         // After the CR LF, colons put :00: at index 4 and the blank at 10; sscanf stops at the
         // first colon with one number at most.
         return text.find(":00:") == 4 && text.find(" 1995/03/12\r\n") == 10 &&
                std::sscanf(text.c_str() + 2, "%2u%2u%2u", &h, &m, &s) < 3;
       }},
      {"no-line-ends", true,
       [](const std::string& text, const Call&) {
         return text.find('\r') == std::string::npos && text.find(" 1995/03/12\n") == 7;
       }},
      {"stops-sending", true, [](const std::string& text, const Call&) { return text == "\r\n"; }},
      {"carrier-lost", true,
       [](const std::string& text, const Call& call) {
         // Just one whole line may come: the 12 characters skipped are the date with its CR LF,
         // and the hang-up code must follow at once.
         const std::size_t first = text.find("1995/03/12\r\n");
         return first != std::string::npos && text.substr(first + 12) == "3\r" &&
                call.line.modem().state() == Modem::State::command;
       }},
  };
  for (const Case& c : cases) {
    Scenario scenario;
    ASSERT_TRUE(apply_scenario(c.scenario, scenario)) << c.scenario;
    Call call(scenario);
    std::string text;
    if (c.logs_in) {
      call.log_in();
      text = call.say("TIME\r", 4 * kSecond);
    } else {
      call.connect();
      call.h.wait(4 * kSecond);
      text = call.h.take();
    }
    EXPECT_TRUE(c.check(text, call)) << c.scenario << ": " << text;
  }
}

TEST(TimeServiceModel, ModemDelayMovesTheMark) {
  Scenario scenario;
  scenario.modem.delay = 120 * kMs;
  Call call(scenario);
  call.log_in();
  call.h.send("TIME\r");
  const std::size_t from = call.h.emitted().size();
  call.h.wait(4 * kSecond);
  const Setting s = follow(call.h.emitted(), from);
  ASSERT_TRUE(s.read);
  // With no offset the service's CR is due on a whole harness second, and the modem adds its 120
  // ms.
  EXPECT_EQ(s.mark % kSecond, 120 * kMs);
}

TEST(TimeServiceModel, ANewCallStartsAfresh) {
  Call call;
  call.log_in();
  call.h.dtr(false);
  call.h.dtr(true);
  EXPECT_EQ(call.line.service().stage(), TimeService::Stage::idle);
  call.h.take();
  call.log_in();
  EXPECT_EQ(call.line.modem().calls(), 2);
}

}  // namespace
}  // namespace tkz
