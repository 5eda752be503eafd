// The calling run's main line: port, modem reset and set-up, the dial and
// its answers, then the report, closing lines and hang-up after a setting.
#include "tkz98/dial_up.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "line/line_model.h"
#include "platform/civil_time.h"
#include "platform/text_format.h"
#include "tkz98/sim_run.h"

namespace tkz {
namespace {

using testing::SimRun;

constexpr Micros kSecond = 1'000'000;

// A modem that answers each command line with the next answer scripted for
// that command ("" for none), and "0" to anything unscripted.  A dial
// command is scripted under "ATD".
class ScriptedModem final : public SerialPeer {
 public:
  explicit ScriptedModem(SimPlatform& sim) : sim_(sim) {}

  // Answers queue up per command and are used once each, in order; a second call for the same
  // command adds to the end of its queue instead of replacing it.
  void script(const std::string& command, std::vector<std::string> answers) {
    for (auto& a : answers) answers_[command].push_back(std::move(a));
  }
  // Every later answer to `command`, once the script has run out.
  void always(const std::string& command, std::string answer) { always_[command] = std::move(answer); }

  // Bytes gather in line_ until a CR completes a command. The answer then comes from the command's
  // queue if anything is left in it, else from its standing answer in always_, else it is "0". The
  // tests rely on that order, for instance to script one failure and let every other command
  // succeed.
  void on_byte(uint8_t byte, Micros now, PeerOutput& out) override {
    if (byte != '\r') {
      // A plus sign at the start of a line is dropped, so the escape "+++ATH0" is recorded as
      // plain "ATH0" and finds the answers scripted for it. A plus sign later in a line is kept.
      if (byte != '+' || !line_.empty()) line_.push_back(static_cast<char>(byte));
      return;
    }
    lines.push_back(line_);
    // Taken when the CR arrives, so it is the time-out in force while this very command waits for
    // its answer. Only the low byte is kept: a setting of 260 would be recorded as 4.
    timeouts.push_back(sim_.port_params().receive_timeout & 0xFF);
    // Only the lookup key is shortened. The full dial command, number included, has already gone
    // into lines, where the tests compare it.
    const std::string key = line_.starts_with("ATD") ? "ATD" : line_;
    line_.clear();
    std::string answer = "0";
    // A queue that has run empty stays in the map, so its emptiness has to be tested too; without
    // that, front() would be called on an empty deque and the standing answer would not be
    // reached.
    if (auto it = answers_.find(key); it != answers_.end() && !it->second.empty()) {
      answer = it->second.front();
      it->second.pop_front();
    } else if (auto a = always_.find(key); a != always_.end()) {
      answer = a->second;
    }
    // An empty answer is total silence, without even a CR, which is what makes the program's
    // receive time out.
    if (answer.empty()) return;
    // The answer goes out 20 ms after the command's CR. One answer may hold several results:
    // "OK\r0" becomes "OK" and "0", each closed by its own CR, in reply to a single command.
    for (char c : answer + "\r") out.emit(static_cast<uint8_t>(c), now + 20'000);
  }

  std::vector<std::string> lines;  // every command line received
  std::vector<int> timeouts;       // the port's receive time-out as each arrived

 private:
  SimPlatform& sim_;
  std::string line_;
  std::map<std::string, std::deque<std::string>> answers_;
  std::map<std::string, std::string> always_;
};

// The dial-up sequence against a scripted modem, or in whole calls against
// the modem and service of the line simulator.
class DialUp : public ::testing::Test {
 protected:
  DialUp() { sim.attach_peer(&modem); }

  std::optional<int> dial_up() {
    return r.ends([&] { dial_up_sequence(run); });
  }
  // How often the console shows `text`.
  int times_shown(const std::string& text) const {
    int n = 0;
    // The search resumes one character after the last match, so overlapping occurrences would be
    // counted separately.
    for (std::size_t at = sim.console().find(text); at != std::string::npos; at = sim.console().find(text, at + 1)) ++n;
    return n;
  }

  // A modem dials nobody without a number.
  void dial_the_line() { run.settings.dial_number = "L0471234567"; }
  // Runs a whole call against the line simulator, whose peer takes the place of the scripted modem
  // attached by the constructor. dos_error is the clock's error in microseconds, negative when it
  // is slow: -120'000 is a clock 0.12 s behind, for which the run is expected to show +0.12sec.
  void call(Micros dos_error = 0) {
    dial_the_line();
    sim.set_dos_error(dos_error);
    sim.attach_peer(&line.peer());
    exit = r.ends([&] { dial_up_sequence(run); });
  }
  // How often the program sent `text`.
  std::size_t times_sent(const std::string& text) const {
    std::size_t n = 0;
    for (std::size_t at = sim.sent_text().find(text); at != std::string::npos; at = sim.sent_text().find(text, at + 1)) ++n;
    return n;
  }

  // The order of these members matters: sim and run refer into r, and modem is built from sim, so
  // r has to come first.
  SimRun r;
  SimPlatform& sim = r.sim;
  RunState& run = r.run;
  ScriptedModem modem{sim};
  LineModel line;
  std::optional<int> exit;
};

// The run ends with code 2 before a byte is sent or the clock is touched. It still counts the
// failure in entry 7 and leaves a 32-byte history file. The status is shown as four hex digits, so
// 0x12 appears as 0012.
TEST_F(DialUp, PortThatCannotBeInitialisedEndsWithoutTheExitPath) {
  for (const bool english : {false, true}) {
    SimRun s;
    s.faults.fail_port_init(0x12);
    s.run.settings.quiet = 1;  // shown all the same
    if (english) use_english_messages(s.run);
    EXPECT_EQ(s.ends([&] { dial_up_sequence(s.run); }), 2);
    EXPECT_EQ(s.sim.console(), english ? "Cannot initialize comm port. 0012.\n" : "ポートの初期化ができません 0012.\n");
    EXPECT_EQ(s.run.failure_count[7], 1);
    EXPECT_EQ(s.dir.read("TKZ98.HIS").size(), 32u);
    EXPECT_EQ(s.sim.clock_sets(), 0);
    EXPECT_TRUE(s.sim.sent().empty());
  }
}

// After the specified message, the host's word on the device and the
// reason, in the run's language.
TEST_F(DialUp, APortThatCannotBeInitialisedIsNamedWithTheReason) {
  using Step = PortFailure::Step;
  // Each row pairs the status and failure the simulated port reports with the second console line
  // expected in either language. An '@' stands for the host's own error text, which is filled in
  // when the row is checked because its wording belongs to the host.
  const struct {
    uint16_t status;
    PortFailure why;
    const char* english;
    const char* japanese;
  } cases[] = {
      {0x01, {Step::open, "/dev/ttyS7", ENOENT, {}}, "/dev/ttyS7: cannot be opened: it does not exist.",
       "/dev/ttyS7 を開けません: 存在しません."},
      {0x01, {Step::open, "/dev/ttyS0", EACCES, {}}, "/dev/ttyS0: cannot be opened: this user may not open it.",
       "/dev/ttyS0 を開けません: このユーザーには開く権限がありません."},
      // The group the host found: what the user lacks.
      {0x01, {Step::open, "/dev/ttyS0", EACCES, "dialout"},
       "/dev/ttyS0: cannot be opened: this user may not open it: it belongs to the group dialout, of which this run "
       "is no member.",
       "/dev/ttyS0 を開けません: このユーザーには開く権限がありません (グループ dialout のデバイスで, "
       "この実行はそのメンバーではありません)."},
      {0x02, {Step::set_up, "/dev/null", ENOTTY, {}},
       "/dev/null: cannot be set up as a serial port: it is not a serial device.",
       "/dev/null をシリアルポートとして設定できません: シリアルデバイスではありません."},
      {0x04, {Step::lines, "/dev/ttyUSB0", EIO, {}},
       "/dev/ttyUSB0: cannot change DTR and RTS: the device reports an input/output error.",
       "/dev/ttyUSB0 の DTR と RTS を変えられません: 入出力エラーです."},
      // A reason without words of its own is the host's.
      {0x01, {Step::open, "/dev/ttyS1", ELOOP, {}}, "/dev/ttyS1: cannot be opened: @.", "/dev/ttyS1 を開けません: @."},
      // Nothing to add: the specified message alone.
      {0x20, {}, "", ""},
  };
  for (const auto& c : cases) {
    for (const bool english : {false, true}) {
      SimRun s;
      s.faults.fail_port_init(c.status, c.why);
      if (english) use_english_messages(s.run);
      EXPECT_EQ(s.ends([&] { dial_up_sequence(s.run); }), 2);
      std::string line = english ? c.english : c.japanese;
      if (const std::size_t at = line.find('@'); at != std::string::npos) line.replace(at, 1, s.sim.error_text(ELOOP));
      const std::string first = format(english ? "Cannot initialize comm port. %04X.\n" : "ポートの初期化ができません %04X.\n",
                                       static_cast<unsigned>(c.status));
      // Compares the whole console, so nothing else may be shown. The row with empty texts expects
      // no second line at all, not an empty one.
      EXPECT_EQ(s.sim.console(), first + (line.empty() ? "" : line + "\n")) << c.english;
    }
  }
}

// The reset ATV0E0 is sent again after one bad answer, and a second bad one of the kinds listed
// here ends the run with code 9. In the row "drained to 0" both results arrive for one command,
// and the 0 that comes last makes a second reset unnecessary.
TEST_F(DialUp, ModemResetForgivesTheFirstFailureOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;  // to successive ATV0E0
    std::optional<int> exit;           // nullopt: the run reached the dial
    int resets;                        // ATV0E0 sent
    std::string shown;
  };
  const Case cases[] = {
      {"answered", {"0"}, std::nullopt, 1, ""},
      {"words first", {"OK", "0"}, std::nullopt, 2, ""},
      {"drained to 0", {"OK\r0"}, std::nullopt, 1, ""},
      {"error first", {"4", "0"}, std::nullopt, 2, ""},
      {"no answer", {"", ""}, 9, 2, "リザルトが返って来ません.モデムを確認して下さい."},
      {"words twice", {"OK", "OK"}, 9, 2, "コマンド送出速度が速すぎます."},
  };
  for (const Case& c : cases) {
    SimRun s;
    ScriptedModem m(s.sim);
    s.sim.attach_peer(&m);
    m.script("ATV0E0", c.answers);
    m.always("ATD", "");  // the run ends at the dial
    SCOPED_TRACE(c.name);
    const auto exit = s.ends([&] { dial_up_sequence(s.run); });
    int resets = 0;
    for (const auto& line : m.lines) resets += line == "ATV0E0";
    EXPECT_EQ(resets, c.resets);
    if (c.exit) {
      EXPECT_EQ(exit, c.exit);
      EXPECT_NE(s.sim.console().find(c.shown), std::string::npos);
      // Indexes 0 and 1 are the two resets, so the next line the modem receives is the hang-up.
      EXPECT_EQ(m.lines.at(2), "ATH0");  // straight to the hang-up
    } else {
      EXPECT_EQ(exit, 4);  // the scripted silence after the dial
      // A forgiven first failure leaves no trace on the console, even when the modem answered with
      // the error code 4.
      EXPECT_EQ(s.sim.console().find(" error "), std::string::npos);
    }
  }
}

// An error code, unlike silence or words, does not use up the attempts: the reset is repeated
// until the key pressed 60 simulated seconds later ends the run with -2.
TEST_F(DialUp, ModemAnsweringErrorIsRetriedUntilEscape) {
  modem.always("ATV0E0", "4");
  sim.press_key(kKeyEsc, sim.now() + 60 * kSecond);
  EXPECT_EQ(dial_up(), -2);
  const int resets = static_cast<int>(modem.lines.size());
  EXPECT_GE(resets, 8);
  // The first error is passed over silently and each later one is shown, so eight resets would
  // show seven messages. The count takes in every line received, so a hang-up command sent after
  // the Escape key would break the equality.
  EXPECT_EQ(times_shown(" error 4 "), resets - 1);
}

// Items are separated by semicolons and each is sent with AT in front, '#' standing for a
// backslash. The empty item goes out as a bare AT and ends the list, so &C1 is not sent. The error
// answered to ATX3 is shown once and the set-up goes on without repeating the command.
TEST_F(DialUp, SetUpCommandsAreSentItemByItem) {
  run.settings.setup_commands = "H0;X3;Q0;#N0;S7=30;;&C1";
  modem.script("ATX3", {"4"});
  modem.always("ATD", "");
  EXPECT_EQ(dial_up(), 4);
  EXPECT_EQ(modem.lines, (std::vector<std::string>{"ATV0E0", "ATH0", "ATX3", "ATQ0", "AT\\N0", "ATS7=30", "AT",
                                                   "ATDT", "ATH0", "ATZ"}));
  EXPECT_EQ(times_shown(" error 4 "), 1);
  EXPECT_EQ(modem.timeouts.front(), 5);
}

// Silence, unlike an error code, is fatal during set-up: ATQ0 is not repeated, nothing is dialled,
// and the run goes to the hang-up commands ATH0 and ATZ.
TEST_F(DialUp, UnansweredSetUpCommandEndsTheRun) {
  modem.script("ATQ0", {""});
  EXPECT_EQ(dial_up(), 9);
  EXPECT_EQ(run.settings.outcome_slot, 5);
  EXPECT_EQ(run.failure_count[2], 1);
  EXPECT_EQ(modem.lines, (std::vector<std::string>{"ATV0E0", "ATH0", "ATX3", "ATQ0", "ATH0", "ATZ"}));
}

// The wait is 60 plus 20 for each comma in the number, up to 255: one comma gives 80, while ten
// would give 260 and are held at 255. Without that limit the recorded low byte would be 4. The
// console shows the command with its last four characters replaced by dots, so an empty number
// leaves only the dots of ATDT.
TEST_F(DialUp, DialCommandCarriesTheNumberAndWaitsForItsPauses) {
  struct Case {
    std::string option;
    char mode;
    std::string command;
    std::string shown;
    int timeout;
  };
  const Case cases[] = {
      {"L0,123456", 'T', "ATDT0,123456", "ATDT0,12....", 80},
      {"", 'T', "ATDT", "....", 60},
      {"L03-1234", 'P', "ATDP03-1234", "ATDP03-....", 60},
      {"L" + std::string(10, ','), 'T', "ATDT" + std::string(10, ','), "ATDT" + std::string(6, ',') + "....", 255},
  };
  for (const Case& c : cases) {
    SimRun s;
    ScriptedModem m(s.sim);
    s.sim.attach_peer(&m);
    m.always("ATD", "");
    s.run.settings.dial_number = c.option;
    s.run.settings.dial_mode = c.mode;
    SCOPED_TRACE(c.command);
    EXPECT_EQ(s.ends([&] { dial_up_sequence(s.run); }), 4);
    ASSERT_GE(m.lines.size(), 6u);
    // The reset and the default set-up commands fill indexes 0 to 4, which puts the dial command
    // at 5.
    EXPECT_EQ(m.lines[5], c.command);
    EXPECT_EQ(m.timeouts[5], c.timeout);
    EXPECT_NE(s.sim.console().find("\x1b[1K\r" + c.shown), std::string::npos);
    // The complete command, and with it the whole number, must not appear on the console.
    EXPECT_EQ(s.sim.console().find(c.command), std::string::npos);
  }
}

// A lone "0" after the dial is not taken as the final result: the run waits on and reports no
// answer, code 4. A second "0" is taken as the result and gives RESULT=0, code 7. Words in place
// of a number are reported as RESULT=-1. The hints on the likely cause follow only the Japanese
// message for result 3.
TEST_F(DialUp, EveryFailingDialAnswerHasItsSlotCounterAndExitCode) {
  struct Case {
    std::vector<std::string> answers;
    bool english;
    int exit;
    int16_t slot;
    int counter;  // failure_count entry, or -1 for busy_count
    std::string shown;
  };
  const std::string hints =
      "トーン／パルス選択の誤り、回線の異常、ホスト準備中等が考えられます.\n"
      "設定時間＝モデムＳ７レジスターの値（TKZ.DOC 参照）\n";
  const Case cases[] = {
      {{""}, false, 4, 6, 6, "\x1b[5;33m\rダイヤル後リザルトが返って来ないので中止しました.\x1b[0m\n"},
      {{"0"}, false, 4, 6, 6, "ダイヤル後リザルトが返って来ないので中止しました."},
      {{"3"}, false, 5, 7, 1, "設定時間内に接続ができませんでした.\x1b[0m\n" + hints},
      {{"3"}, true, 5, 7, 1, "Connot connect.\x1b[0m\n\x1b[1K"},
      {{"7"}, false, 6, 8, -1, "ホストがビジーの為、中止しました."},
      {{"2"}, false, 7, 9, 5, "\x1b[1K\r接続に失敗しました.(RESULT=2)\x1b[0m\n"},
      {{"0\r0"}, false, 7, 9, 5, "接続に失敗しました.(RESULT=0)"},
      {{"4"}, true, 7, 9, 5, "\x1b[1K\rConnect error(RESULT=4)\x1b[0m\n"},
      {{"NO CARRIER"}, true, 7, 9, 5, "Connect error(RESULT=-1)"},
  };
  for (const Case& c : cases) {
    SimRun s;
    ScriptedModem m(s.sim);
    s.sim.attach_peer(&m);
    m.script("ATD", c.answers);
    m.always("ATD", "");
    s.run.settings.quiet = 1;  // failures are shown all the same
    if (c.english) use_english_messages(s.run);
    SCOPED_TRACE(c.answers.front());
    EXPECT_EQ(s.ends([&] { dial_up_sequence(s.run); }), c.exit);
    EXPECT_EQ(s.run.settings.outcome_slot, c.slot);
    EXPECT_NE(s.sim.console().find(c.shown), std::string::npos) << s.sim.console();
    if (c.english) {
      EXPECT_EQ(s.sim.console().find("トーン"), std::string::npos);
    }
    // Exactly one counter may move. For a busy host the counter is -1, which matches no index, so
    // all eight entries must stay 0 and busy_count alone goes up.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.run.failure_count[i], i == c.counter ? 1 : 0) << i;
    EXPECT_EQ(s.run.history.busy_count, c.counter == -1 ? 1 : 0);
    EXPECT_EQ(s.run.history.connect_count, 0u);
    EXPECT_EQ(m.lines.back(), "ATZ");
    EXPECT_FALSE(s.sim.dtr());
  }
}

TEST_F(DialUp, ConnectAnswersGoOnToTheService) {
  for (const std::string answer : {"1", "5", "10", "12"}) {
    SimRun s;
    ScriptedModem m(s.sim);
    s.sim.attach_peer(&m);
    m.script("ATD", {answer});
    SCOPED_TRACE(answer);
    // Nothing answers the login here: the exchange fails.
    EXPECT_EQ(s.ends([&] { dial_up_sequence(s.run); }), 8);
    EXPECT_NE(s.sim.console().find("\x1b[2K\rCONNECT " + answer + "\x1b[1K\r"), std::string::npos);
    EXPECT_EQ(s.run.history.connect_count, 1u);
    EXPECT_EQ(s.run.settings.char_delay, 1);
    EXPECT_EQ(s.sim.port_params().receive_timeout, 10);  // the hang-up's
    // The last line is ATZ, so the one before it is the ATH0 of the hang-up, already sent under
    // the short time-out instead of the long one of the dial.
    EXPECT_EQ(m.timeouts.at(m.timeouts.size() - 2), 10);
  }
}

TEST_F(DialUp, SuccessfulCallReportsInJapanese) {
  call(-120'000);
  ASSERT_EQ(exit, 0);
  // Hundredths of a second with the sign turned round: a clock 120'000 microseconds slow needs
  // +12.
  EXPECT_EQ(run.correction_due, 12);
  const TimeFields& t = run.target_time;
  // The time is taken from the run's own target, because the second at which the clock is set
  // depends on how long the simulated call took. Date and correction are fixed.
  const std::string report =
      format("\x1b[1K\rシステム時計に日本標準時間を設定しました. 1995/03/12 %02u:%02u:%02u  +0.12sec\n",
             unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
  EXPECT_NE(sim.console().find(report), std::string::npos) << sim.console();
  EXPECT_NE(sim.console().find("\x1b[2K\rCONNECT 5"), std::string::npos);
  EXPECT_EQ(run.log_line.substr(0, 10), "1995/03/12");
  EXPECT_EQ(run.history.last_set_date, 19950312);
  EXPECT_EQ(run.history.connect_count, 1u);
  EXPECT_FALSE(line.modem().carrier());
  EXPECT_EQ(line.modem().state(), Modem::State::command);
  EXPECT_EQ(times_sent("BYE\r"), 1u);
  EXPECT_EQ(line.service().stage(), TimeService::Stage::idle);
}

// A far end made of the line simulator's line and something added to it:
// everything is passed on to the line unless a subclass adds to it.
class AddedToLine : public SerialPeer {
 public:
  explicit AddedToLine(SerialPeer& line) : line_(line) {}
  // The byte is passed on and stored before the hook runs, so in added() the text from sent()
  // already ends with the current byte. Both subclasses depend on this to recognise the CR that
  // completes BYE.
  void on_byte(uint8_t byte, Micros now, PeerOutput& out) override {
    line_.on_byte(byte, now, out);
    sent_.push_back(static_cast<char>(byte));
    added(byte, now, out);
  }
  void on_dtr(bool raised, Micros now, PeerOutput& out) override { line_.on_dtr(raised, now, out); }
  void on_speed(int bps, Micros now) override { line_.on_speed(bps, now); }
  void on_tick(Micros now, PeerOutput& out) override { line_.on_tick(now, out); }
  Micros next_wakeup() const override { return line_.next_wakeup(); }

 protected:
  // Called after each byte the caller sent has reached the line.
  virtual void added(uint8_t byte, Micros now, PeerOutput& out) = 0;
  const std::string& sent() const { return sent_; }
  SerialPeer& line_;

 private:
  std::string sent_;
};

// The line simulator's line with a service whose prompt comes back once
// after the caller's first goodbye.
class PromptAfterGoodbye final : public AddedToLine {
 public:
  using AddedToLine::AddedToLine;

 private:
  void added(uint8_t, Micros now, PeerOutput& out) override {
    // The flag is needed because the second goodbye also ends in "BYE\r" and would otherwise bring
    // yet another prompt. The prompt follows a tenth of a second after the goodbye and has no CR
    // behind it.
    if (!prompted_ && sent().ends_with("BYE\r")) {
      prompted_ = true;
      for (const char c : std::string("\r\n> ")) out.emit(static_cast<uint8_t>(c), now + kSecond / 10);
    }
  }
  bool prompted_ = false;
};

TEST_F(DialUp, PromptAmongTheClosingLinesIsAnsweredWithASecondBye) {
  dial_the_line();
  PromptAfterGoodbye service(line.peer());
  sim.attach_peer(&service);
  exit = r.ends([&] { dial_up_sequence(run); });
  ASSERT_EQ(exit, 0);
  EXPECT_EQ(times_sent("BYE\r"), 2u);
  EXPECT_TRUE(sim.sent_text().ends_with("+++ATH0\rATZ\r"));
}

TEST_F(DialUp, SuccessfulCallReportsInEnglish) {
  use_english_messages(run);
  call(70'000);
  ASSERT_EQ(exit, 0);
  // A clock 70'000 microseconds fast has to go back, hence -7 and the -0.07sec in the report.
  EXPECT_EQ(run.correction_due, -7);
  const TimeFields& t = run.target_time;
  const std::string report = format("\x1b[1K\rThis system clock was set TKZ at %02u:%02u:%02u 03/12/1995. [-0.07sec]\n",
                                    unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
  EXPECT_NE(sim.console().find(report), std::string::npos) << sim.console();
  EXPECT_EQ(run.log_line.substr(0, 10), "  03/12/95");
}

TEST_F(DialUp, ClosingLinesAreShownOnlyInJapaneseWithM) {
  for (const bool english : {false, true}) {
    SimRun s;
    LineModel l;
    s.sim.attach_peer(&l.peer());
    s.run.settings.monitor_level = 2;
    s.run.settings.dial_number = "L0471234567";
    if (english) use_english_messages(s.run);
    EXPECT_EQ(s.ends([&] { dial_up_sequence(s.run); }), 0);
    EXPECT_EQ(s.sim.console().find("Good-bye.\n") != std::string::npos, !english);
  }
}

TEST_F(DialUp, OptionQHangsUpRightAfterTheReport) {
  run.settings.skip_goodbye_wait = 1;
  call();
  ASSERT_EQ(exit, 0);
  EXPECT_EQ(times_sent("BYE\r"), 1u);
  // The escape follows the goodbye directly in the sent text, so nothing else goes out between the
  // two.
  EXPECT_NE(sim.sent_text().find("BYE\r+++ATH0\rATZ\r"), std::string::npos);
  EXPECT_FALSE(line.modem().carrier());
}

// The line simulator's line with a far end that, from the goodbye on, sends
// a line every half second until the caller escapes to its modem.
class Chatter final : public AddedToLine {
 public:
  using AddedToLine::AddedToLine;
  // Wake-ups come for the line or for the chatter, so each is checked against its own time. The
  // next line is timed from the planned moment, not from now, which keeps the half-second spacing
  // even if a tick comes late.
  void on_tick(Micros now, PeerOutput& out) override {
    if (next_ <= now) {
      for (const char c : std::string("news\r")) out.emit(static_cast<uint8_t>(c), now);
      ++lines;
      next_ += kSecond / 2;
    }
    if (line_.next_wakeup() <= now) line_.on_tick(now, out);
  }
  // The earlier of the two times has to be given, or the chatter would be sent only when the line
  // happened to wake up.
  Micros next_wakeup() const override { return std::min(line_.next_wakeup(), next_); }

  int lines = 0;

 private:
  void added(uint8_t byte, Micros now, PeerOutput&) override {
    if (byte == '+') next_ = kNever;
    // Starts the chatter at the CR of the goodbye. The check on lines keeps it from starting again
    // once the escape has stopped it.
    if (next_ == kNever && byte != '+' && sent().ends_with("BYE\r") && lines == 0) next_ = now + kSecond / 2;
  }
  Micros next_ = kNever;
};

TEST_F(DialUp, FarEndThatGoesOnTalkingDoesNotHoldTheLine) {
  dial_the_line();
  Chatter chatter(line.peer());
  sim.attach_peer(&chatter);
  exit = r.ends([&] { dial_up_sequence(run); });
  EXPECT_EQ(exit, 0);
  // At one line every half second, 25 lines are 12.5 s of talk after the goodbye, the longest the
  // program may go on listening before it escapes and hangs up.
  EXPECT_LE(chatter.lines, 25);
  EXPECT_TRUE(sim.sent_text().ends_with("+++ATH0\rATZ\r"));
}

// The earlier setting on record gives the run an interval over which the 2.1 s lost can be turned
// into a drift rate. Option quiet drops the console report and the log line, but the history is
// still updated.
TEST_F(DialUp, QuietCallShowsNoReportButLearns) {
  run.settings.quiet = 1;
  run.history.last_set_date = 19950310;
  run.history.last_set_time = 100000;
  call(-2'100'000);
  ASSERT_EQ(exit, 0);
  EXPECT_EQ(sim.console().find("CONNECT"), std::string::npos);
  EXPECT_EQ(sim.console().find("システム時計"), std::string::npos);
  EXPECT_TRUE(run.log_line.empty());
  EXPECT_EQ(run.history.last_set_date, 19950312);
  EXPECT_NE(run.history.drift_rate, 0);
}

TEST_F(DialUp, CallAcrossMidnightRecordsTheDayItSet) {
  // Dialled on the 12th; the clock is set on the 13th.  Recorded as the
  // 12th, the next run would count a day too many.
  sim.set_now(DateFields{12, 3, 1995, 0}, TimeFields{23, 59, 50, 0});
  call();
  ASSERT_EQ(exit, 0);
  EXPECT_EQ(run.target_time.hour, 0);
  EXPECT_EQ(run.history.last_set_date, 19950313);
  EXPECT_EQ(date_of(sim.dos_micros()).day, 13);
  EXPECT_NE(sim.console().find("を設定しました. 1995/03/13 00:00:"), std::string::npos) << sim.console();
  EXPECT_EQ(run.log_line.substr(0, 10), "1995/03/13");
  EXPECT_LE(std::abs(sim.dos_error()), 100);  // set within one clock reading of the mark
}

}  // namespace
}  // namespace tkz
