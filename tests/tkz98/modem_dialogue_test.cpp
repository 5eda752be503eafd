// Paced sending, line and result reading, modem commands and the hang-up,
// checked on virtual time to the microsecond.
#include "tkz98/modem_dialogue.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tkz98/sim_run.h"

namespace tkz {
namespace {

using testing::SimRun;

// With 10000 clock readings a second, one hundredth of pause is 100
// readings of 100 µs each.
constexpr Micros kHundredth = 10'000;
constexpr Micros kUnit = 1'000'000;  // one unit of the port's time-outs

using Timeline = std::vector<std::pair<char, Micros>>;

// Answers every line ended by CR with a fixed text after a short latency.
class AnsweringModem final : public SerialPeer {
 public:
  explicit AnsweringModem(std::string answer) : answer_(std::move(answer)) {}
  // Only a CR triggers an answer, so the "+++" of a hang-up gets none. All characters of the
  // answer arrive together, 2 ms after the CR; an empty answer_ makes a silent modem.
  void on_byte(uint8_t byte, Micros now, PeerOutput& out) override {
    if (byte != '\r') return;
    for (char c : answer_) out.emit(static_cast<uint8_t>(c), now + 2'000);
  }

 private:
  std::string answer_;
};

// Holds one run with its port open. Console, sent bytes and virtual clock carry over within a run,
// so tests with a table of cases build a new SimRun for each row instead of sharing this one.
class ModemDialogue : public ::testing::Test {
 protected:
  ModemDialogue() {
    // Set before port_init, which is handed run.serial. With 1 here, a receive that gets nothing
    // costs one kUnit.
    run.serial.receive_timeout = 1;
    (void)sim.port_init(1, run.serial);
    run.calls_per_second = 10'000;
    // Taken after the port is open, so that elapsed() counts only what the test itself does.
    start = sim.now();
  }

  // What went out on the line, each byte with its time since the start.
  Timeline sent() const {
    Timeline line;
    for (const auto& b : sim.sent()) line.emplace_back(static_cast<char>(b.byte), b.at - start);
    return line;
  }
  Micros elapsed() const { return sim.now() - start; }
  std::string buffer() const { return run.line_buffer.data(); }

  // Must stay ahead of the three references: members are initialised in declaration order, and
  // they bind to parts of r.
  SimRun r;
  SimPlatform& sim = r.sim;
  FaultShim& faults = r.faults;
  RunState& run = r.run;
  Micros start = 0;
};

TEST_F(ModemDialogue, SendCharEchoesAndPausesByEchoValue) {
  struct Case {
    uint8_t ch;
    int echo;
    int16_t pause;
    const char* console;
    char wire;
    Micros elapsed;
  };
  // A '#' goes out as a backslash and is echoed as one. A masked character shows a full stop but
  // is sent as it is. In the fourth row the echo value 1 shows nothing and adds one hundredth to
  // the pause of 6, which makes 7.
  const Case cases[] = {
      {'A', kEchoReturn, 0, "A\r", 'A', 0},
      {'A', kEchoPlain, 2, "A", 'A', 2 * kHundredth},
      {'A', kEchoMasked, 0, ".", 'A', 0},
      {'A', 1, 6, "", 'A', 7 * kHundredth},  // any other echo value is a pause
      {'#', kEchoPlain, 0, "\\", '\\', 0},
      {'#', kEchoReturn, 0, "\\\r", '\\', 0},
  };
  for (const Case& c : cases) {
    SimRun fresh;
    fresh.run.calls_per_second = 10'000;
    (void)fresh.sim.port_init(1, fresh.run.serial);
    const Micros t0 = fresh.sim.now();
    send_char(fresh.run, c.ch, c.echo, c.pause);
    SCOPED_TRACE(c.console);
    EXPECT_EQ(fresh.sim.console(), c.console);
    ASSERT_EQ(fresh.sim.sent().size(), 1u);
    EXPECT_EQ(fresh.sim.sent()[0].byte, static_cast<uint8_t>(c.wire));
    EXPECT_EQ(fresh.sim.now() - t0, c.elapsed);
  }
}

TEST_F(ModemDialogue, RefusedCharacterEndsTheRunUnlessIgnored) {
  // The very first character is refused. The console expected below has no 'A', because the echo
  // comes only after the send; the run ends with 3, slot 2 is recorded and DTR drops.
  faults.fail_send_after(0);
  EXPECT_EQ(r.ends([&] { send_char(run, 'A', kEchoPlain, 6); }), 3);
  EXPECT_EQ(run.settings.outcome_slot, 2);
  EXPECT_EQ(sim.console(), "\x1b[1K\r\x1b[1K\x1b[5;33m\r" + run.messages.text(2) + "\x1b[0m\n");
  EXPECT_FALSE(sim.dtr());

  SimRun k;
  k.run.calls_per_second = 10'000;
  k.run.settings.ignore_send_errors = 1;
  (void)k.sim.port_init(1, k.run.serial);
  k.faults.fail_send_after(0);
  const Micros t0 = k.sim.now();
  // nullopt means that send_char came back instead of ending the run. With ignore_send_errors set,
  // the refused character is handled as if sent: echoed, then followed by its full pause of 6
  // hundredths.
  EXPECT_EQ(k.ends([&] { send_char(k.run, 'A', kEchoPlain, 6); }), std::nullopt);
  EXPECT_EQ(k.sim.console(), "A");
  EXPECT_EQ(k.sim.now() - t0, 6 * kHundredth);
  EXPECT_EQ(k.run.settings.outcome_slot, 0);
}

TEST_F(ModemDialogue, SendStringPacesEveryCharacterAndTheLineEnd) {
  struct Case {
    int16_t cr_delay;
    int16_t no_calibration;
    Timeline expected;
    Micros end;
  };
  const Micros h = kHundredth;
  // Each character is followed by 6 hundredths and the CR by one of its own, so "AT" ends at 6 + 6
  // + 1 = 13. A cr_delay of 3 adds its 3 hundredths after the CR and then an LF, at 12 + 1 + 3 =
  // 16; 7 more after the LF give 23. With cr_delay 0 no LF is sent.
  const Case cases[] = {
      {0, 0, {{'A', 0}, {'T', 6 * h}, {'\r', 12 * h}}, 13 * h},
      {3, 0, {{'A', 0}, {'T', 6 * h}, {'\r', 12 * h}, {'\n', 16 * h}}, 23 * h},
      {3, 1, {{'A', 0}, {'T', 0}, {'\r', 0}, {'\n', 0}}, 0},  // option I: no pauses at all
  };
  for (const Case& c : cases) {
    SimRun s;
    s.run.calls_per_second = 10'000;
    s.run.settings.cr_delay = c.cr_delay;
    s.run.settings.no_calibration = c.no_calibration;
    (void)s.sim.port_init(1, s.run.serial);
    const Micros t0 = s.sim.now();
    send_string(s.run, "AT", kEchoPlain, 0);
    Timeline line;
    for (const auto& b : s.sim.sent()) line.emplace_back(static_cast<char>(b.byte), b.at - t0);
    SCOPED_TRACE(c.cr_delay);
    EXPECT_EQ(line, c.expected);
    EXPECT_EQ(s.sim.now() - t0, c.end);
    // The CR and LF go out without an echo, whatever cr_delay is.
    EXPECT_EQ(s.sim.console(), "\x1b[1K\rAT");
  }
}

TEST_F(ModemDialogue, MaskedTailShowsFullStopsButSendsTheText) {
  struct Case {
    const char* text;
    int echo;
    int tail;
    const char* console;
  };
  // The tail counts characters from the end: 4 of the 12 in "ATDT0,123456" hide "3456". A tail
  // longer than the text masks all of it, as with "AB" and 5. Masked characters show no return
  // even under kEchoReturn, so "AB" with 1 gives "A\r.".
  const Case cases[] = {
      {"ATDT0,123456", kEchoPlain, 4, "ATDT0,12...."},
      {"QVX", kEchoReturn, 3, "..."},
      {"AB", kEchoReturn, 5, ".."},
      {"AB", kEchoReturn, 1, "A\r."},
      {"A#B", kEchoPlain, 0, "A\\B"},
  };
  for (const Case& c : cases) {
    SimRun s;
    (void)s.sim.port_init(1, s.run.serial);
    send_string(s.run, c.text, c.echo, c.tail);
    // The line carries the real text even where the console shows full stops; only '#' is changed,
    // and a CR is added.
    std::string wire = c.text;
    for (char& ch : wire) ch = ch == '#' ? '\\' : ch;
    EXPECT_EQ(s.sim.console(), std::string("\x1b[1K\r") + c.console) << c.text;
    EXPECT_EQ(s.sim.sent_text(), wire + "\r") << c.text;
  }
}

TEST_F(ModemDialogue, ReadLineEndsOnPromptLineEndGapOrLimit) {
  struct Case {
    std::string input;
    int16_t timeout;
    int16_t result;
    std::string kept;
    int misses;  // receives that delivered nothing
  };
  // A '?' or CR ends the line only once two characters are held: "A?B?" drops the first '?' and
  // ends on the second, and "A\rB\rC" ends before the C. One miss also ends a line of two, so "AB"
  // costs one, while "A" or nothing waits through timeout + 1 misses, four for 3, and gives -1 or
  // -2. LF, ESC and 0x01 are dropped, 0x1C and 0x1F kept. Of 300 characters 294 are kept, with 295
  // as the result.
  const Case cases[] = {
      {"Name?", 20, 4, "Name", 0},
      {"A", 3, -1, "A", 4},
      {"", 3, -2, "", 4},
      {"AB", 3, 2, "AB", 1},
      {"ABC", 0, 1, "ABC", 1},  // the counter ran out right after the characters
      {"\n\x1b\x01X\x1cY\x1f\r", 20, 4, "X\x1cY\x1f", 0},
      {"A?B?", 20, 2, "AB", 0},
      {"\rOK\r", 20, 2, "OK", 0},
      {"A\rB\rC", 20, 2, "AB", 0},
      {std::string(300, 'x'), 20, 295, std::string(294, 'x'), 0},
  };
  for (const Case& c : cases) {
    SimRun s;
    s.run.serial.receive_timeout = 1;
    (void)s.sim.port_init(1, s.run.serial);
    // The whole input is there from the start, so only receives that deliver nothing move the
    // clock, by one kUnit each.
    s.sim.deliver(c.input, s.sim.now());
    const Micros t0 = s.sim.now();
    SCOPED_TRACE(c.input.substr(0, 12));
    EXPECT_EQ(read_line(s.run, s.run.line_buffer.data(), c.timeout), c.result);
    EXPECT_EQ(std::string(s.run.line_buffer.data()), c.kept);
    EXPECT_EQ(s.sim.now() - t0, c.misses * kUnit);
    EXPECT_EQ(s.sim.console(), "\x1b[1K\r");  // nothing received is shown
  }
}

TEST_F(ModemDialogue, ReadResultReadsTheLeadingNumber) {
  struct Case {
    std::string answer;
    int16_t result;
    std::string console;
  };
  // Characters are echoed as they come and the CR erases the echo; an LF is not shown. "x0" gives
  // 0 in spite of the letter, while "OK" and a bare CR hold no digit and give -1. Digits without a
  // CR, as in "12", do not count: the read times out with -2.
  const Case cases[] = {
      {"0\r", 0, "0\x1b[1K\r"},      {"1\r", 1, "1\x1b[1K\r"},     {"10\r", 10, "10\x1b[1K\r"},
      {"\n0\r", 0, "0\x1b[1K\r"},    {"OK\r", -1, "OK\x1b[1K\r"},  {"\r", -1, "\x1b[1K\r"},
      {"x0\r", 0, "x0\x1b[1K\r"},    {" 7\r", 7, " 7\x1b[1K\r"},   {"5\r\n", 5, "5\x1b[1K\r"},
      {"", -2, ""},                  {"12", -2, "12"},  // a time-out leaves the echo standing
  };
  for (const Case& c : cases) {
    SimRun s;
    (void)s.sim.port_init(1, s.run.serial);
    s.sim.deliver(c.answer, s.sim.now());
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(read_result(s.run, s.run.line_buffer.data(), 1000), c.result);
    EXPECT_EQ(s.sim.console(), c.console);
  }
}

TEST_F(ModemDialogue, ReadResultKeepsAt295Characters) {
  sim.deliver(std::string(300, '0'), sim.now());
  EXPECT_EQ(read_result(run, run.line_buffer.data(), 1000), 0);
  EXPECT_EQ(buffer(), std::string(295, '0'));
  // 296 characters are taken but 295 kept: the last one is echoed and not stored, so 300 - 296 = 4
  // still wait in the port. Reaching this limit ends the read without a CR.
  EXPECT_EQ(sim.port_waiting(), 4);
  EXPECT_EQ(sim.console(), std::string(296, '0') + "\x1b[1K\r");
}

TEST_F(ModemDialogue, ReadResultWaitsThousandsOfReceives) {
  struct Case {
    int32_t timeout;
    Micros arrival;  // of "0\r"; kNever for silence
    int16_t result;
    Micros end;
  };
  // The time-out divided by 1000, rounded down, is the number of receives, with at least one: 40
  // and 1999 both wait one unit, 9000 waits nine. An answer after 2.5 units falls into the third
  // receive, so 3000 finds it and 2000 has already given up.
  const Case cases[] = {
      {40, kNever, -2, kUnit},  {1000, kNever, -2, kUnit},    {1999, kNever, -2, kUnit},
      {2000, kNever, -2, 2 * kUnit}, {9000, kNever, -2, 9 * kUnit},
      {3000, 2 * kUnit + kUnit / 2, 0, 2 * kUnit + kUnit / 2},
      {2000, 2 * kUnit + kUnit / 2, -2, 2 * kUnit},
  };
  for (const Case& c : cases) {
    SimRun s;
    s.run.serial.receive_timeout = 1;
    (void)s.sim.port_init(1, s.run.serial);
    const Micros t0 = s.sim.now();
    if (c.arrival != kNever) s.sim.deliver("0\r", t0 + c.arrival);
    SCOPED_TRACE(c.timeout);
    EXPECT_EQ(read_result(s.run, s.run.line_buffer.data(), c.timeout), c.result);
    EXPECT_EQ(s.sim.now() - t0, c.end);
  }
}

TEST_F(ModemDialogue, ModemCommandPausesThenTakesOnlyAPromptAnswer) {
  // ATV0E0: six characters 6 hundredths apart, CR and its own hundredth,
  // then five times the character pause before the answer is read.
  constexpr Micros read_at = (36 + 1 + 30) * kHundredth;
  struct Case {
    Micros arrival;
    int16_t result;
    Micros end;
  };
  // The answer is read with a single receive of one unit that starts at read_at, 67 hundredths
  // after the call. Arriving at 50, during the pause, it costs no wait; 0.9 units after read_at it
  // ends the receive early; at 1.1 units it comes too late and the result is -2.
  const Case cases[] = {
      {50 * kHundredth, 0, read_at},  // waiting when the read begins
      {read_at + 9 * kUnit / 10, 0, read_at + 9 * kUnit / 10},
      {read_at + 11 * kUnit / 10, -2, read_at + kUnit},
  };
  for (const Case& c : cases) {
    SimRun s;
    s.run.calls_per_second = 10'000;
    s.run.serial.receive_timeout = 1;
    (void)s.sim.port_init(1, s.run.serial);
    const Micros t0 = s.sim.now();
    s.sim.deliver("0\r", t0 + c.arrival);
    EXPECT_EQ(modem_command(s.run, "ATV0E0"), c.result);
    EXPECT_EQ(s.sim.now() - t0, c.end);
    EXPECT_EQ(s.sim.sent_text(), "ATV0E0\r");
    // The CR is the last byte out; the remaining 31 hundredths of read_at pass after it.
    EXPECT_EQ(s.sim.sent().back().at - t0, 36 * kHundredth);
  }
}

TEST_F(ModemDialogue, ASendGivenUpForAStopEndsTheRunAsTheStopDoes) {
  faults.fail_send_after(0);
  run.break_armed = true;
  sim.request_break(sim.now());
  // The same refused send as in the test above ends with 3 when no stop is pending. Here the break
  // request takes precedence: the exit is -2 and no failure slot is recorded.
  EXPECT_EQ(r.ends([&] { send_char(run, 'A', kEchoPlain, 6); }), -2);
  EXPECT_EQ(run.settings.outcome_slot, 0);
  EXPECT_FALSE(sim.dtr());
}

// Keyboard and break request are looked at before the first character goes out, which the empty
// sent_text shows, and either ends the run with -2. A key other than Escape is taken off the queue
// and the command goes on.
TEST_F(ModemDialogue, EscapeOrBreakBeforeACommandEndsTheRun) {
  sim.press_key(0x0041, start);  // another key is dropped
  sim.deliver("0\r", start);
  EXPECT_EQ(modem_command(run, "AT"), 0);
  EXPECT_EQ(sim.key_waiting(), 0);

  SimRun esc;
  (void)esc.sim.port_init(1, esc.run.serial);
  esc.sim.press_key(kKeyEsc, esc.sim.now());
  EXPECT_EQ(esc.ends([&] { modem_command(esc.run, "ATH0"); }), -2);
  EXPECT_EQ(esc.sim.sent_text(), "");
  EXPECT_FALSE(esc.sim.dtr());

  SimRun brk;
  (void)brk.sim.port_init(1, brk.run.serial);
  brk.run.break_armed = true;
  brk.sim.request_break(brk.sim.now());
  EXPECT_EQ(brk.ends([&] { modem_command(brk.run, "ATH0"); }), -2);
  EXPECT_EQ(brk.sim.sent_text(), "");
}

TEST_F(ModemDialogue, ModemDialMasksTheNumberAndWaitsTheResultTimeout) {
  // 3000 allows three receives of one unit, so the answer after 2.5 units still counts;
  // modem_command would have given up after one. Without calibration there are no pauses, which
  // leaves the wait as the whole elapsed time.
  run.settings.result_timeout = 3000;
  run.settings.no_calibration = 1;
  sim.deliver("1\r", start + 2 * kUnit + kUnit / 2);
  EXPECT_EQ(modem_dial(run, "ATDT0,123456"), 1);
  EXPECT_EQ(sim.console(), "\x1b[1K\rATDT0,12....1\x1b[1K\r");
  EXPECT_EQ(sim.sent_text(), "ATDT0,123456\r");
  EXPECT_EQ(elapsed(), 2 * kUnit + kUnit / 2);
}

TEST_F(ModemDialogue, CheckCommandResultJudgesEveryAnswer) {
  struct Case {
    int16_t result;
    bool english;
    std::optional<int> exit;
    int16_t slot;
    int counter;  // failure_count entry raised, -1 for none
    std::string console_tail;
  };
  // Silence (-2) and an answer without a number (-1) end the run with 9, each with its own slot
  // and counter. A 0 passes without a word, and another number such as 4 is only shown: the run
  // goes on and nothing is counted.
  const Case cases[] = {
      {-2, false, 9, 5, 2, "リザルトが返って来ません.モデムを確認して下さい.\x1b[0m\n"},
      {-1, false, 9, 11, 3, "Dn ｵﾌﾟｼｮﾝ (ﾃﾞﾌｫﾙﾄ n=6) の数値を大きくして下さい. 例 TKZ D7 \n"},
      {-1, true, 9, 11, 3, "Too fast sending speed of AT command.\x1b[0m\nMake n of Dn parameter bigger.(defaut n=6) \n"},
      {0, false, std::nullopt, 0, -1, ""},
      {4, false, std::nullopt, 0, -1, " error 4 "},
  };
  for (const Case& c : cases) {
    SimRun s;
    // Leaves out the pauses of the hang-up, since only texts, counters and exit codes are judged
    // here.
    s.run.settings.no_calibration = 1;
    (void)s.sim.port_init(1, s.run.serial);
    if (c.english) use_english_messages(s.run);
    SCOPED_TRACE(c.result);
    EXPECT_EQ(s.ends([&] { check_command_result(s.run, c.result); }), c.exit);
    EXPECT_EQ(s.run.settings.outcome_slot, c.slot);
    // All eight counters are compared, so a failure counted under the wrong index shows as well.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.run.failure_count[i], i == c.counter ? 1 : 0);
    const std::string& console = s.sim.console();
    // When the run ends, the expected text need only occur somewhere, as the hang-up writes to the
    // console too. Otherwise it must be the whole console.
    if (c.exit) {
      EXPECT_NE(console.find(c.console_tail), std::string::npos) << console;
      EXPECT_NE(s.sim.sent_text().find("+++"), std::string::npos);  // hung up
    } else {
      EXPECT_EQ(console, c.console_tail);
    }
  }
}

TEST_F(ModemDialogue, HangUpKeepsTheGuardTimesAndNeverReturns) {
  const Micros h = kHundredth;
  // Success, an error number, a word or silence in answer to ATH0 and ATZ changes neither the
  // bytes sent nor the exit code 6 that was passed in.
  for (const char* answer : {"0\r", "4\r", "OK\r", ""}) {
    SimRun s;
    AnsweringModem modem(answer);
    s.sim.attach_peer(&modem);
    s.run.calls_per_second = 10'000;
    (void)s.sim.port_init(1, s.run.serial);
    const Micros t0 = s.sim.now();
    SCOPED_TRACE(answer);
    EXPECT_EQ(s.ends([&] { hang_up(s.run, 6); }), 6);
    EXPECT_EQ(s.sim.sent_text(), "+++ATH0\rATZ\r");
    EXPECT_EQ(s.sim.port_params().receive_timeout, 10);
    EXPECT_FALSE(s.sim.dtr());
    const auto& sent = s.sim.sent();
    // 1.2 s of silence, the '+' 1 + 2 × 6 hundredths apart, 1.2 s after.
    EXPECT_EQ(sent[0].at - t0, 120 * h);
    EXPECT_EQ(sent[1].at - sent[0].at, 13 * h);
    EXPECT_EQ(sent[2].at - sent[1].at, 13 * h);
    // 133 hundredths: the pause after the third '+' and then the closing silence, before the 'A'
    // of ATH0.
    EXPECT_EQ(sent[3].at - sent[2].at, 13 * h + 120 * h);
    // With a silent modem the read after ATH0 lasts until its time-out, so the gap below holds
    // only for the other answers. Those arrive 2 ms after the CR and are waiting when the read
    // begins.
    if (std::string(answer).empty()) continue;
    // ATH0's answer waits after 5 × 6 hundredths; ATZ follows 6 later.
    EXPECT_EQ(sent[8].at - sent[7].at, kHundredth + 30 * h + 6 * h);
  }
}

TEST_F(ModemDialogue, HangUpOnAVanishedDeviceOnlyTakesTheExitPath) {
  SimRun s;
  AnsweringModem modem("0\r");
  s.sim.attach_peer(&modem);
  s.run.calls_per_second = 10'000;
  (void)s.sim.port_init(1, s.run.serial);
  // The device goes before hang_up starts. The attached modem would answer, but no byte may reach
  // it, and the exit code 8 must come through unchanged.
  s.sim.vanish_port(s.sim.now());
  const Micros t0 = s.sim.now();
  EXPECT_EQ(s.ends([&] { hang_up(s.run, 8); }), 8);
  EXPECT_EQ(s.sim.sent_text(), "");
  EXPECT_EQ(s.run.settings.outcome_slot, 0);  // no send failure on top
  // The opening silence alone would take 120 hundredths, so staying below one shows that the guard
  // times are skipped as well.
  EXPECT_LT(s.sim.now() - t0, kHundredth);
  EXPECT_FALSE(s.sim.dtr());
}

TEST_F(ModemDialogue, HangUpWithoutCalibrationHasNoSilences) {
  run.settings.no_calibration = 1;
  EXPECT_EQ(r.ends([&] { hang_up(run, 0); }), 0);
  EXPECT_EQ(sim.sent_text(), "+++ATH0\rATZ\r");
  // Byte 3 is the 'A' of ATH0. Going out at start, it shows that both silences and the pauses
  // between the '+' are gone. No modem is attached, so the bytes after ATH0 wait on a read and are
  // not timed here.
  EXPECT_EQ(sim.sent()[3].at, start);
  EXPECT_TRUE(sim.console().ends_with("\x1b[1K\r"));
}

}  // namespace
}  // namespace tkz
