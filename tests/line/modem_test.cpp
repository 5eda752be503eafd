/*
 * Plays a program on the serial port and the other end of a call against one modem, in virtual
 * time, and checks the answers, their exact times and the state the modem ends in. A Rig joins the
 * three parts: typed bytes and waits go in through the harness, and answers gather there until
 * they are taken. Data passed on during a call lands in the fake far end's record, and that end
 * can send scripted bytes or hang up. Since no real time passes, expected times are plain sums.
 * Tests that dial first choose numeric results without echo, so that the call's answer stands
 * alone.
 */
#include "line/modem.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "line/peer_harness.h"

namespace tkz {
namespace {

using testing::PeerHarness;

constexpr Micros kMs = 1'000;
constexpr Micros kSecond = 1'000'000;

// A far end that records what reaches it and plays a script of bytes.
class FakeFarEnd final : public FarEnd {
 public:
  void on_connect(Micros now, int bits_per_second, FarEndLink&) override {
    ++connects;
    bps = bits_per_second;
    connected_at = now;
  }
  void on_data(uint8_t byte, Micros now, FarEndLink&) override { got.push_back({now, byte}); }
  void on_hang_up(Micros) override { ++hang_ups; }
  // Plays whatever has fallen due by now. A late tick may find several bytes due at once, and they
  // go out in script order.
  void on_tick(Micros now, FarEndLink& link) override {
    while (!script.empty() && script.front().first <= now) {
      // The byte carries its scheduled time, not the time of the tick, so a late tick cannot shift
      // the times that tests compare.
      link.send(script.front().second, script.front().first);
      script.pop_front();
    }
    if (hang_up_at <= now) {
      link.hang_up(hang_up_at);
      // The time is cleared once used. Left in the past, it would hang up again on the next tick
      // and keep next_wakeup() asking for a moment already gone.
      hang_up_at = kNever;
    }
  }
  // Just the front of the script is looked at, so a script must be in order of time. With an empty
  // script and no hang-up planned the result is kNever, and the far end asks for no tick.
  Micros next_wakeup() const override {
    return std::min(script.empty() ? kNever : script.front().first, hang_up_at);
  }
  std::string got_text() const {
    std::string text;
    for (const auto& [at, byte] : got) text.push_back(static_cast<char>(byte));
    return text;
  }

  int connects = 0;
  int hang_ups = 0;
  int bps = 0;
  Micros connected_at = 0;
  // What the modem passed on, as pairs of arrival time and byte.
  std::vector<std::pair<Micros, uint8_t>> got;
  std::deque<std::pair<Micros, uint8_t>> script;
  Micros hang_up_at = kNever;
};

struct Rig {
  explicit Rig(ModemConfig config = {}) : modem(far, std::move(config)) {}
  // A command line, then time for the answer.
  std::string command(std::string_view line) {
    // The line may hold several commands with their CRs. Characters go in 10 ms apart, and the
    // half second afterwards lets the paced answer come out before it is taken.
    h.send(line);
    h.wait(500 * kMs);
    return h.take();
  }
  // Numeric results without echo, then a dial; returns the dial's answer.
  std::string dial(std::string_view dial_command = "ATDT123\r", Micros wait = 120 * kSecond) {
    // The answer to this line is taken and dropped inside command(), so what is returned below
    // belongs to the dial alone. The default wait of 120 s outlasts the 50 s that S7 allows by
    // default.
    command("ATE0V0\r");
    h.send(dial_command);
    h.wait(wait);
    return h.take();
  }
  // At least one byte must have been emitted before this is called, since back() of an empty
  // vector is undefined. Bytes already taken still count.
  Micros last_emitted_at() const { return h.emitted().back().at; }

  // The order of these members matters: the modem is built on the far end and the harness on the
  // modem, and members are constructed in the order they are declared.
  FakeFarEnd far;
  Modem modem;
  PeerHarness h{modem};
};

TEST(Modem, AnswersEachCommandLine) {
  struct Case {
    const char* name;
    std::string input;
    std::string output;
  };
  // The output includes the echo. For "ATE0V0\rATJ\r" the first line is still echoed and answered
  // "0\r". The second comes back without echo as "4\r", because both settings already hold by
  // then.
  const Case cases[] = {
      {"plain AT", "AT\r", "AT\r\r\nOK\r\n"},
      {"lower case", "at\r", "at\r\r\nOK\r\n"},
      {"echo shows the line that turns it off", "ATE0\r", "ATE0\r\r\nOK\r\n"},
      {"numeric results at once", "ATV0E0\r", "ATV0E0\r0\r"},
      {"several commands on a line", "ATE0 V0 X3 Q0 L1 M0\r", "ATE0 V0 X3 Q0 L1 M0\r0\r"},
      {"numeric ERROR", "ATE0V0\rATJ\r", "ATE0V0\r0\r4\r"},
      {"unknown command", "ATJ\r", "ATJ\r\r\nERROR\r\n"},
      {"E out of range", "ATE2\r", "ATE2\r\r\nERROR\r\n"},
      {"X out of range", "ATX5\r", "ATX5\r\r\nERROR\r\n"},
      {"ampersand and backslash commands", "AT&C1&D2\\N0%C0&K0\r", "AT&C1&D2\\N0%C0&K0\r\r\nOK\r\n"},
      {"register read", "ATS7?\r", "ATS7?\r\r\n050\r\n\r\nOK\r\n"},
      {"register written then read", "ATE0S12=25S12?\r", "ATE0S12=25S12?\r\r\n025\r\n\r\nOK\r\n"},
      {"register out of range", "ATS99=1\r", "ATS99=1\r\r\nERROR\r\n"},
      {"register value out of range", "ATS7=256\r", "ATS7=256\r\r\nERROR\r\n"},
      {"quiet: no results", "ATQ1\rAT\rATJ\r", "ATQ1\rAT\rATJ\r"},
      {"Z restores words and echo", "ATE0V0\rATZ\rAT\r", "ATE0V0\r0\r\r\nOK\r\nAT\r\r\nOK\r\n"},
      {"&F restores the factory settings", "ATE0V0Q1\rAT&F\r", "ATE0V0Q1\r\r\nOK\r\n"},
      {"text before AT is passed over", "xyzAT\r", "xyzAT\r\r\nOK\r\n"},
      {"a line without AT is no command", "HELLO\r", "HELLO\r"},
      {"backspace edits the line", "ATJ\bE0\r", "ATJ\bE0\r\r\nOK\r\n"},
      {"DEL edits the line too", "ATJ\x7f" "E0\r", "ATJ\x7f" "E0\r\r\nOK\r\n"},
      {"blanks inside a number are ignored", "ATS7=4 5S 7?\r", "ATS7=4 5S 7?\r\r\n045\r\n\r\nOK\r\n"},
      {"forty characters fill the line", "AT" + std::string(40, 'E') + "\r",
       "AT" + std::string(40, 'E') + "\r\r\nOK\r\n"},
      {"blanks take no room in it", "AT" + std::string(20, 'E') + "   " + std::string(20, 'E') + "\r",
       "AT" + std::string(20, 'E') + "   " + std::string(20, 'E') + "\r\r\nOK\r\n"},
      {"a forty-first is an error", "AT" + std::string(41, 'E') + "\r",
       "AT" + std::string(41, 'E') + "\r\r\nERROR\r\n"},
      {"an erased character takes no room", "AT" + std::string(41, 'E') + "\b\r",
       "AT" + std::string(41, 'E') + "\b\r\r\nOK\r\n"},
      {"A/ repeats the last line", "ATE0V0\rATJ\rA/", "ATE0V0\r0\r4\r4\r"},
      {"an overlong line", "AT" + std::string(300, 'E') + "\r", "AT" + std::string(300, 'E') + "\r\r\nERROR\r\n"},
      {"O without a call", "ATO\r", "ATO\r\r\nNO CARRIER\r\n"},
      {"I0", "ATE0I0\r", "ATE0I0\r\r\n2400\r\n\r\nOK\r\n"},
  };
  for (const Case& c : cases) {
    // A fresh modem for each case, so that echo, result form and registers set by one row do not
    // reach the next.
    Rig rig;
    EXPECT_EQ(rig.command(c.input), c.output) << c.name;
  }
}

TEST(Modem, SettingsTakeEffect) {
  Rig rig;
  // Q1 silences the results, so the settings are read from the modem itself instead of from its
  // answers.
  rig.command("ATE0V0Q1X3&D0S12=25\r");
  EXPECT_FALSE(rig.modem.echo());
  EXPECT_FALSE(rig.modem.verbose());
  EXPECT_TRUE(rig.modem.quiet());
  EXPECT_EQ(rig.modem.x_level(), 3);
  EXPECT_EQ(rig.modem.dtr_mode(), 0);
  EXPECT_EQ(rig.modem.s_register(12), 25);
  rig.command("ATZ\r");
  EXPECT_TRUE(rig.modem.echo());
  EXPECT_TRUE(rig.modem.verbose());
  EXPECT_EQ(rig.modem.x_level(), 4);
  EXPECT_EQ(rig.modem.s_register(12), 50);
}

TEST(Modem, StoredProfileIsWhatZRestores) {
  ModemConfig config;
  // The stored profile sets S7 to 5, unlike the factory's 50, so the test can tell ATZ, which goes
  // back to 5, from AT&F, which passes the profile by.
  config.registers = {{7, 5}};
  Rig rig(config);
  EXPECT_EQ(rig.modem.s_register(7), 5);
  rig.command("ATS7=40\r");
  rig.command("ATZ\r");
  EXPECT_EQ(rig.modem.s_register(7), 5);
  rig.command("AT&F\r");
  EXPECT_EQ(rig.modem.s_register(7), 50);
}

TEST(Modem, AnswersArePacedAtTheLineSpeed) {
  Rig rig;
  rig.modem.on_speed(2400, rig.h.now());
  rig.command("ATV0E0\r");
  rig.h.send("AT\r");
  // send() does not wait after its last character, so this is the very moment the CR went in.
  const Micros cr_sent = rig.h.now();
  rig.h.wait(kSecond);
  ASSERT_EQ(rig.h.take(), "0\r");
  const auto& bytes = rig.h.emitted();
  const Micros ct = char_time(2400);
  // A byte's time is when it has fully crossed the line: '0' is out one character time after the
  // CR, and the answer's own CR after two.
  EXPECT_EQ(bytes[bytes.size() - 2].at, cr_sent + ct);
  EXPECT_EQ(bytes.back().at, cr_sent + 2 * ct);
}

TEST(Modem, RecordsEveryByteWithItsTime) {
  Rig rig;
  const Micros start = rig.h.now();
  rig.h.send("AT\r", 60 * kMs);
  ASSERT_EQ(rig.modem.received().size(), 3u);
  EXPECT_EQ(rig.modem.received()[0].byte, 'A');
  EXPECT_EQ(rig.modem.received()[0].at, start);
  EXPECT_EQ(rig.modem.received()[2].at, start + 120 * kMs);
}

// A caller's line without its CR, sent far faster than the line's speed:
// the modem keeps a bounded part of it, echoes what its buffer holds, and
// the line still ends in an error.
TEST(Modem, ALineThatNeverEndsHoldsABoundedPartOfIt) {
  Rig rig;
  const std::size_t sent = 5 * Modem::kReceivedKept;
  // The two letters of AT count towards the total, hence the subtraction. At 100 microseconds a
  // character the echo falls far behind the input and has to be queued.
  rig.h.send("AT" + std::string(sent - 2, 'X'), 100);
  EXPECT_EQ(rig.modem.received().size(), Modem::kReceivedKept);
  // The beginning of the line is what is kept; later bytes are the ones dropped from the record.
  EXPECT_EQ(rig.modem.received()[0].byte, 'A');
  rig.h.wait(600 * kSecond);  // all of the echo that was kept is out
  const std::string echo = rig.h.take();
  EXPECT_TRUE(echo.starts_with("ATXXX")) << echo.substr(0, 20);
  EXPECT_LT(echo.size(), sent / 2);
  // The first CR is the echo of the one just typed; the error follows it in words. This shows that
  // the modem still answers after the flood.
  EXPECT_EQ(rig.command("\r"), "\r\r\nERROR\r\n");
}

TEST(Modem, SilentModemAnswersNothing) {
  ModemConfig config;
  config.silent = true;
  Rig rig(config);
  EXPECT_EQ(rig.command("AT\r"), "");
  EXPECT_EQ(rig.dial(), "");
  EXPECT_EQ(rig.far.connects, 0);
  // The record is kept even when nothing is answered: 3 + 7 + 8 bytes.
  EXPECT_EQ(rig.modem.received().size(), 18u);  // AT, ATE0V0, ATDT123 and their CRs
}

struct DialCase {
  const char* name;
  DialOutcome outcome;
  // Matters for DialOutcome::code; the other rows leave it at 0.
  int dial_code;
  std::string setup;  // before the dial, numeric results already on
  int bps;
  std::string answer;
  // Leaves out the time the answer itself takes on the line, which the test adds from the answer's
  // length and the speed.
  Micros after;  // the answer's CR, from the dial command's CR
  std::string dial = "ATDT123\r";
};

TEST(Modem, DialPlaysEachOutcome) {
  // ATDT123: dial tone 0.7 s, three tone digits of 2 x 95 ms.
  const Micros dialled = 700 * kMs + 3 * 190 * kMs;
  // Dialling takes 0.7 + 0.57 = 1.27 s, and S7's default of 50 s counts from there, so an
  // unanswered call ends at 51.27 s.
  const Micros s7 = dialled + 50 * kSecond;
  // Rows with X0 or X3 do not listen for a dial tone but wait a blind 2 s in place of the 0.7 s. A
  // call that connects under X0 is thus answered after 2 + 0.57 + 2 = 4.57 s, where the default
  // takes 3.27 s.
  const DialCase cases[] = {
      {"connect at 1200", DialOutcome::connect, 0, "", 1200, "5\r", dialled + 2 * kSecond},
      {"connect at 2400", DialOutcome::connect, 0, "", 2400, "10\r", dialled + 2 * kSecond},
      {"connect at 300", DialOutcome::connect, 0, "", 300, "1\r", dialled + 2 * kSecond},
      {"connect with X0", DialOutcome::connect, 0, "ATX0\r", 1200, "1\r", 2 * kSecond + 3 * 190 * kMs + 2 * kSecond},
      {"busy heard with X3", DialOutcome::busy, 0, "ATX3\r", 1200, "7\r", 3 * 190 * kMs + 2 * kSecond + 2500 * kMs},
      {"busy unheard with X2", DialOutcome::busy, 0, "ATX2\r", 1200, "3\r", s7},
      {"no carrier", DialOutcome::no_carrier, 0, "", 1200, "3\r", dialled + 3 * kSecond},
      {"no dial tone with X4", DialOutcome::no_dialtone, 0, "", 1200, "6\r", 2 * kSecond},
      {"no dial tone, blind with X3", DialOutcome::no_dialtone, 0, "ATX3\r", 1200, "3\r",
       2 * kSecond + 3 * 190 * kMs + 50 * kSecond},
      {"ringing until S7", DialOutcome::no_answer, 0, "", 1200, "3\r", s7},
      {"ringing after @", DialOutcome::no_answer, 0, "", 1200, "8\r", s7 + kSecond, "ATDT@123\r"},
      {"ringing after @ with X0", DialOutcome::no_answer, 0, "ATX0\r", 1200, "3\r",
       2 * kSecond + kSecond + 3 * 190 * kMs + 50 * kSecond, "ATDT@123\r"},
      {"answer after @", DialOutcome::connect, 0, "", 1200, "5\r", dialled + kSecond + 2 * kSecond, "ATDT@123\r"},
      {"S7 shortened", DialOutcome::no_answer, 0, "ATS7=5\r", 1200, "3\r", dialled + 5 * kSecond},
      {"no digits", DialOutcome::connect, 0, "", 1200, "3\r", 700 * kMs + 50 * kSecond, "ATDT\r"},
      {"D alone", DialOutcome::connect, 0, "ATS7=4\r", 1200, "3\r", 700 * kMs + 4 * kSecond, "ATD\r"},
      {"only a pause", DialOutcome::connect, 0, "", 1200, "3\r", 700 * kMs + 2 * kSecond + 50 * kSecond, "ATDT,\r"},
      {"S7 shorter than the answer", DialOutcome::connect, 0, "ATS7=1\r", 1200, "3\r", dialled + kSecond},
      {"error", DialOutcome::error, 0, "", 1200, "4\r", 0},
      {"a chosen code", DialOutcome::code, 2, "", 1200, "2\r", dialled + 2 * kSecond},
      {"a chosen connect code", DialOutcome::code, 12, "", 1200, "12\r", dialled + 2 * kSecond},
  };
  for (const DialCase& c : cases) {
    ModemConfig config;
    config.dial = c.outcome;
    config.dial_code = c.dial_code;
    Rig rig(config);
    // The speed is set before the first command, because it decides both the connect code and the
    // pace of the answer.
    rig.modem.on_speed(c.bps, rig.h.now());
    rig.command("ATE0V0\r");
    if (!c.setup.empty()) rig.command(c.setup);
    rig.h.send(c.dial);
    const Micros cr = rig.h.now();
    // Longer than the slowest row, the blind dial with @ under X0, which ends after 2 + 1 + 0.57 +
    // 50 = 53.57 s.
    rig.h.wait(120 * kSecond);
    EXPECT_EQ(rig.h.take(), c.answer) << c.name;
    const Micros ct = char_time(c.bps);
    // The last byte is the answer's CR, so each character of the answer adds one character time:
    // two for "5\r", three for "10\r".
    EXPECT_EQ(rig.last_emitted_at() - cr, c.after + static_cast<Micros>(c.answer.size()) * ct) << c.name;
    // Judged by the answer and not by the chosen outcome, since a call set to connect can still
    // end in "3" when S7 runs out first or no digits were dialled.
    const bool connected = c.answer == "5\r" || c.answer == "10\r" || c.answer == "1\r" || c.answer == "12\r";
    EXPECT_EQ(rig.far.connects, connected ? 1 : 0) << c.name;
    EXPECT_EQ(rig.modem.state(), connected ? Modem::State::online : Modem::State::command) << c.name;
  }
}

TEST(Modem, DialPausesAndPulseDialling) {
  // ATDP0,12: 10 pulses, a comma of S8 = 2 s, then 1 and 2 pulses, each
  // train with its interdigit pause.
  Rig rig;
  rig.command("ATE0V0\r");
  rig.h.send("ATDP0,12\r");
  const Micros cr = rig.h.now();
  rig.h.wait(30 * kSecond);
  EXPECT_EQ(rig.h.take(), "5\r");
  // In seconds: 0.7 for the tone, 1.3 for 13 pulses, 2.25 for three pauses and 2 for the comma,
  // 6.25 in all. The connection follows 2 s later.
  const Micros dialled = 700 * kMs + (10 + 1 + 2) * 100 * kMs + 3 * 750 * kMs + 2 * kSecond;
  EXPECT_EQ(rig.last_emitted_at() - cr, dialled + 2 * kSecond + 2 * char_time(1200));
}

TEST(Modem, DialWithNoResultStaysMute) {
  ModemConfig config;
  config.dial = DialOutcome::no_result;
  Rig rig(config);
  // Ten minutes is far beyond S7's 50 s, so the silence is not just a timeout still to come.
  EXPECT_EQ(rig.dial("ATDT123\r", 600 * kSecond), "");
  rig.h.send("x");  // a key breaks off the dial, still without a word
  rig.h.wait(kSecond);
  EXPECT_EQ(rig.h.take(), "");
  // An answer here shows that the key did end the dial and that the modem takes commands again.
  EXPECT_EQ(rig.command("AT\r"), "0\r");
}

TEST(Modem, AKeyBreaksOffTheDialButALineFeedDoesNot) {
  Rig rig;
  rig.command("ATE0V0\r");
  rig.h.send("ATDT123\r\n");
  // Half a second is still within the 0.7 s of dial tone, so the modem must be dialling unless the
  // line feed broke it off.
  rig.h.wait(500 * kMs);
  EXPECT_EQ(rig.modem.state(), Modem::State::dialling);
  rig.h.send("x");
  rig.h.wait(kSecond);
  EXPECT_EQ(rig.h.take(), "3\r");
  EXPECT_EQ(rig.modem.state(), Modem::State::command);
  // An unbroken call would have connected after 3.27 s; this wait shows that the dial was dropped
  // and not merely reported as failed.
  rig.h.wait(10 * kSecond);
  EXPECT_EQ(rig.far.connects, 0);
}

TEST(Modem, DialWithSemicolonStaysInCommandMode) {
  Rig rig;
  // Ten seconds would be enough for the call to connect, so the lack of a connection comes from
  // the semicolon.
  EXPECT_EQ(rig.dial("ATDT123;\r", 10 * kSecond), "0\r");
  EXPECT_EQ(rig.modem.state(), Modem::State::command);
  EXPECT_EQ(rig.far.connects, 0);
}

// A connected rig: numeric results, CONNECT taken.
Rig& connect(Rig& rig) {
  // The dial's whole 120 s pass here, so the call has long been up and quiet when a test goes on.
  // A mismatch is reported but does not stop the calling test.
  EXPECT_EQ(rig.dial(), "5\r");
  return rig;
}

TEST(Modem, OnlineDataPassesBothWays) {
  Rig rig;
  connect(rig);
  EXPECT_EQ(rig.far.bps, 1200);
  const Micros t = rig.h.now() + kSecond;
  rig.far.script = {{t, 'h'}, {t + 10 * kMs, 'i'}, {t + 20 * kMs, '\r'}};
  rig.h.wait(2 * kSecond);
  EXPECT_EQ(rig.h.take(), "hi\r");
  // Without a delay, data from the far end keeps the time it was sent; no character time is added,
  // as it is for command answers.
  EXPECT_EQ(rig.h.emitted().back().at, t + 20 * kMs);
  rig.h.send("ATH0\r");  // online, a command is only data
  EXPECT_EQ(rig.far.got_text(), "ATH0\r");
  EXPECT_EQ(rig.modem.state(), Modem::State::online);
  EXPECT_EQ(rig.h.take(), "");  // no echo online
}

TEST(Modem, OnlineDelayAddsToBothDirections) {
  ModemConfig config;
  config.delay = 150 * kMs;
  Rig rig(config);
  connect(rig);
  const Micros t = rig.h.now() + kSecond;
  rig.far.script = {{t, 'x'}};
  rig.h.wait(2 * kSecond);
  EXPECT_EQ(rig.h.emitted().back().at, t + 150 * kMs);
  const Micros sent = rig.h.now();
  rig.h.send("y");
  // Nothing has run since the byte was typed, so it must still be held back; without a delay it
  // would be there already.
  EXPECT_TRUE(rig.far.got.empty());
  rig.h.wait(kSecond);
  ASSERT_EQ(rig.far.got.size(), 1u);
  EXPECT_EQ(rig.far.got[0].first, sent + 150 * kMs);
}

struct EscapeCase {
  const char* name;
  Micros before;  // silence before the first '+'
  Micros gap;     // between the '+' characters
  std::string after;  // sent right after the third '+'
  // How long after the third '+' that text is sent.
  Micros after_at;
  bool escapes;
};

TEST(Modem, EscapeOnlyWithGuardTimes) {
  // The guard time is 1 s by default. Silence of 1200 ms passes and 900 ms fails, and a gap of
  // 1000 ms between plus signs is already too long. The last two rows break the silence that must
  // follow.
  const EscapeCase cases[] = {
      {"guard times kept", 1200 * kMs, 30 * kMs, "", 0, true},
      {"silence before too short", 900 * kMs, 30 * kMs, "", 0, false},
      {"plus signs too far apart", 1200 * kMs, 1000 * kMs, "", 0, false},
      {"a fourth plus", 1200 * kMs, 30 * kMs, "+", 30 * kMs, false},
      {"data right after", 1200 * kMs, 30 * kMs, "A", 500 * kMs, false},
  };
  for (const EscapeCase& c : cases) {
    Rig rig;
    connect(rig);
    // This byte marks where the silence before the plus signs begins.
    rig.h.send("x");
    rig.h.wait(c.before);
    rig.h.send("+++", c.gap);
    const Micros third = rig.h.now();
    if (!c.after.empty()) {
      rig.h.wait(c.after_at);
      rig.h.send(c.after);
    }
    rig.h.wait(3 * kSecond);
    EXPECT_EQ(rig.h.take(), c.escapes ? "0\r" : "") << c.name;
    EXPECT_EQ(rig.modem.state(), c.escapes ? Modem::State::online_command : Modem::State::online) << c.name;
    if (c.escapes) {
      // The escape takes hold one guard time after the third '+', and the two characters of "0\r"
      // follow at line speed.
      EXPECT_EQ(rig.last_emitted_at(), third + kSecond + 2 * char_time(1200)) << c.name;
    }
    // Four characters are compared so that what some rows send afterwards does not count.
    EXPECT_EQ(rig.far.got_text().substr(0, 4), "x+++") << c.name;  // the '+' went out as data too
  }
}

TEST(Modem, GuardTimeFollowsS12) {
  Rig rig;
  rig.command("ATS12=10\r");  // a fifth of a second
  connect(rig);
  // S12 counts fiftieths of a second, so 10 makes 200 ms. The 300 ms before and 250 ms after are
  // long enough, and the 100 ms gaps short enough; the default second would refuse this escape.
  rig.h.wait(300 * kMs);
  rig.h.send("+++", 100 * kMs);
  rig.h.wait(250 * kMs);
  EXPECT_EQ(rig.h.take(), "0\r");
}

TEST(Modem, HeldCallHangsUpOrResumes) {
  Rig rig;
  connect(rig);
  rig.h.wait(1200 * kMs);
  rig.h.send("+++", 30 * kMs);
  rig.h.wait(1200 * kMs);
  ASSERT_EQ(rig.h.take(), "0\r");
  EXPECT_EQ(rig.command("ATO\r"), "5\r");
  EXPECT_EQ(rig.modem.state(), Modem::State::online);
  // The second escape needs its own silence, since the ATO just typed is recent input.
  rig.h.wait(1200 * kMs);
  rig.h.send("+++", 30 * kMs);
  rig.h.wait(1200 * kMs);
  ASSERT_EQ(rig.h.take(), "0\r");
  EXPECT_EQ(rig.command("ATH0\r"), "0\r");
  EXPECT_EQ(rig.modem.state(), Modem::State::command);
  EXPECT_EQ(rig.far.hang_ups, 1);
  // The line was typed with echo still off, so it does not show, but the reset has brought words
  // back by the time it is answered.
  EXPECT_EQ(rig.command("ATZ\r"), "\r\nOK\r\n");
}

TEST(Modem, DroppedDtrHangsUp) {
  Rig rig;
  connect(rig);
  // Due while DTR is down. It must not come out, because the call is over by then.
  rig.far.script = {{rig.h.now() + 2 * kSecond, 'z'}};
  rig.h.dtr(false);
  EXPECT_EQ(rig.modem.state(), Modem::State::command);
  EXPECT_EQ(rig.far.hang_ups, 1);
  rig.h.send("AT\r");  // nobody listens while DTR is down
  rig.h.wait(3 * kSecond);
  EXPECT_EQ(rig.h.take(), "");
  rig.h.dtr(true);
  // The numeric answer without echo shows that losing DTR ended the call but did not reset the
  // settings.
  EXPECT_EQ(rig.command("AT\r"), "0\r");
}

TEST(Modem, DtrModesZeroAndOne) {
  {
    Rig rig;
    rig.command("AT&D0\r");
    connect(rig);
    rig.h.dtr(false);
    EXPECT_EQ(rig.modem.state(), Modem::State::online);
  }
  {
    Rig rig;
    // Mode 1 sits between the other two: the drop brings the modem back to commands while the call
    // is held, so the far end sees no hang-up.
    rig.command("AT&D1\r");
    connect(rig);
    rig.h.dtr(false);
    rig.h.wait(kSecond);
    EXPECT_EQ(rig.modem.state(), Modem::State::online_command);
    EXPECT_EQ(rig.far.hang_ups, 0);
  }
}

TEST(Modem, FarEndHangUpGivesNoCarrier) {
  Rig rig;
  connect(rig);
  const Micros gone = rig.h.now() + kSecond;
  rig.far.hang_up_at = gone;
  rig.h.wait(5 * kSecond);
  EXPECT_EQ(rig.h.take(), "3\r");
  // Numeric code 3 is reported and the modem is back at commands without the program having typed
  // anything.
  EXPECT_EQ(rig.modem.state(), Modem::State::command);
  // S10 = 14 tenths of waiting for the carrier to come back.
  EXPECT_EQ(rig.last_emitted_at(), gone + 1400 * kMs + 2 * char_time(1200));
  EXPECT_EQ(rig.command("AT\r"), "0\r");
}

TEST(Modem, NoiseIsSeededAndOnlyOnline) {
  // Each call builds a new modem and repeats the same steps at the same virtual times, so the seed
  // is the one thing that can change the text returned.
  auto noise = [](uint32_t seed) {
    ModemConfig config;
    config.noise = true;
    config.seed = seed;
    Rig rig(config);
    EXPECT_EQ(rig.command("ATE0V0\r"), "ATE0V0\r0\r");
    rig.h.wait(20 * kSecond);
    EXPECT_EQ(rig.h.take(), "");  // none before the call
    rig.h.send("ATDT1\r");
    // One digit connects after 0.7 + 0.19 + 2 = 2.89 s, which leaves about 27 s online for noise
    // to gather.
    rig.h.wait(30 * kSecond);
    const std::string text = rig.h.take();
    EXPECT_EQ(text.substr(0, 2), "5\r");
    return text.substr(2);
  };
  const std::string a = noise(7);
  // Without a minimum length, two empty strings would pass as equal in the comparison below.
  EXPECT_GE(a.size(), 10u);
  EXPECT_EQ(a, noise(7));
  EXPECT_NE(a, noise(8));
}

}  // namespace
}  // namespace tkz
